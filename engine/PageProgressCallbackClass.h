#pragma once

#include "engine/Sender.h"

#include <string>

// Carries a conversion's page progress to its receiver: the bar, and one status
// line per page. Lives on the worker for the length of one conversion.
class PageProgressCallbackClass : public Sender {
public:
    PageProgressCallbackClass(Receiver* receiver, std::u16string filePath)
        : Sender(receiver), m_filePath(std::move(filePath))
    {
    }

    const std::u16string& GetFilePath() const { return m_filePath; }

private:
    std::u16string m_filePath;
};

// The document's progress callback (userData: a PageProgressCallbackClass). Reports
// page of total and the status text; answers false once the stop flag is set, which
// makes the document stop at this page.
bool PageProgressCallback(void* userData, int page, int total, bool ocr);
