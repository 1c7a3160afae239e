#pragma once

#include <string>

// The PDF library opened for the calling thread, with the font and CMap folders
// under the program folder. One on the UI thread for the whole run and one on every
// worker. A library that cannot be started ends the process after telling the user.
class PdfLibrarySession {
public:
    PdfLibrarySession();
    ~PdfLibrarySession();
    PdfLibrarySession(const PdfLibrarySession&) = delete;
    PdfLibrarySession& operator=(const PdfLibrarySession&) = delete;

private:
    std::u16string m_fontFolder;
    std::u16string m_cmapFolder;
};
