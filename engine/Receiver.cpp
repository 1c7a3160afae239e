#include "engine/Receiver.h"

// Every notice but Receive is optional: a receiver that shows no progress or
// status simply ignores them.
void Receiver::SetProgress(int, int, bool) {}
void Receiver::StartMarquee() {}
void Receiver::SetStatusText(std::u16string_view) {}
void Receiver::OnConversionListDone(ConvertPdfTaskList*) {}
void Receiver::OnPrintListDone(PrintPdfTaskList*) {}
void Receiver::OnPdfToolsDone(PdfToolsTask*) {}
