#pragma once

// What start-up runs, chosen by the command line.
enum LaunchMode : int {
    LM_NORMAL = 0,         // the main window
    LM_PRINTER_CLIENT = 1, // "printerclient": the printer-client mode
    LM_PREPROCESS = 2,     // "preprocess": the preprocess mode
    LM_BATCH = 3,          // "w": convert the files to Word documents without a window
};
