#pragma once

#include <string_view>

class Sender;
class ConvertPdfTaskList;
class PrintPdfTaskList;
class PdfToolsTask;

// What a running job tells the user interface. The main window implements it by
// queued calls to its own thread; batch mode and the developer tool answer
// directly on the calling thread.
//
// Threading contract: Receive and the three done notices are synchronous (the job
// waits until they return, so the sender or list they point to is alive and
// unchanged during the call). SetProgress, StartMarquee and SetStatusText are
// asynchronous in the window and must not block the job; an implementation that
// needs the text later copies it.
class Receiver {
public:
    virtual ~Receiver() = default;

    // Runs the sender's request (a password question, a task start) and answers it.
    virtual int Receive(int arg, Sender* sender) = 0;
    virtual void SetProgress(int page, int total, bool ocr);
    virtual void StartMarquee();
    virtual void SetStatusText(std::u16string_view text);
    virtual void OnConversionListDone(ConvertPdfTaskList* list);
    virtual void OnPrintListDone(PrintPdfTaskList* list);
    virtual void OnPdfToolsDone(PdfToolsTask* task);

protected:
    Receiver() = default;
    Receiver(const Receiver&) = default;
    Receiver& operator=(const Receiver&) = default;
};
