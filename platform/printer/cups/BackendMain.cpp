// The CUPS back end of the queue "Brenvik PDF Printer" (installed as "brenvikpdf").

#include "platform/printer/cups/CupsBackend.h"

int main(int argc, char** argv)
{
    return printer::cups::RunBackend(argc, argv);
}
