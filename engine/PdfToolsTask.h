#pragma once

#include "engine/Sender.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The eight PDF tools.
enum class PdfTool { RemovePages, Extract, Insert, Split, Merge, SetPasswords, SetPermissions, Encrypt };

// What a finished tool dialog holds: the values the task reads. The dialog (or the
// developer tool) fills the fields of its tool; the others are left alone.
struct PdfToolsRequest {
    PdfTool tool = PdfTool::Extract;
    std::u16string sourcePath;  // the document the tool works on (insert: the one inserted into)
    std::u16string outputPath;  // every tool but split

    // Remove pages; extract in mode 1; split in mode 0.
    std::u16string pagesText;
    // Extract: 0 the single pair (from, to), 1 the range text.
    int extractMode = 1;
    int from = 1;
    int to = 1;

    // Insert: the document to insert from, all its pages (0) or from..to (1), and the
    // position: 0 at the beginning, 1 at the end, 2 after page afterPage.
    std::u16string insertFromPath;
    int insertPagesChoice = 0;
    int insertPosition = 1;
    int afterPage = 0;

    // Split: 0 by the page ranges of pagesText, 1 every pagesPerFile pages, 2 odd
    // pages, 3 even pages; into the source's folder or destinationFolder.
    int splitMode = 1;
    int pagesPerFile = 1;
    bool sameAsSourceFolder = true;
    std::u16string destinationFolder;

    // Merge: every input with its range text (empty or unparsable: no page).
    struct MergeInput {
        std::u16string path;
        std::u16string rangeText;
        bool allPages = false;  // every page, whatever rangeText says
    };
    std::vector<MergeInput> mergeInputs;

    // Passwords, permissions, encryption. level: 0 none, 1 RC4 40-bit, 2 RC4 128-bit,
    // 3 AES 128-bit. The deny switches are the boxes of "Disallow these actions".
    int level = 3;
    bool requireOpenPassword = false;
    std::u16string openPassword;
    bool disallowActions = false;
    std::u16string permissionsPassword;
    bool denyPrinting = false;
    bool denyChanges = false;
    bool denyCopying = false;
    bool denyComments = false;
    bool denyFormFilling = false;
    bool denyAssembly = false;

    PdfToolsRequest() = default;
    PdfToolsRequest(const PdfToolsRequest&) = default;
    PdfToolsRequest& operator=(const PdfToolsRequest&) = default;
    ~PdfToolsRequest();  // wipes the passwords
};

// One PDF-tools job on a worker thread: opens the source, runs the tool's page
// operation and reports through Receiver::OnPdfToolsDone at the very end. Progress
// goes to Receiver::SetProgress; the stop flag ends the job between pages (nothing is
// left under the output name). Passwords for encrypted inputs are asked through the
// receiver.
class PdfToolsTask : public Sender {
public:
    PdfToolsTask(Receiver* receiver, PdfToolsRequest request);

    void Run();

    bool IsSuccess() const { return m_success; }
    const PdfToolsRequest& GetRequest() const { return m_request; }
    // Split: every written path followed by "|".
    const std::u16string& GetResultList() const { return m_resultList; }
    // Why the job failed, for logs and the developer tool (never holds a password);
    // the user is shown "Failed.".
    const std::string& GetErrorText() const { return m_errorText; }

private:
    bool RunTool();
    bool OutputIsAnInput() const;

    PdfToolsRequest m_request;
    bool m_success = false;
    std::u16string m_resultList;
    std::string m_errorText;
};

// The worker body: a PDF library session for the thread, the task's run, and the task
// deleted afterwards.
void PdfToolsThreadProc(std::unique_ptr<PdfToolsTask> task);
// Starts the worker on task; the caller joins or detaches the thread.
std::thread StartPdfToolsThread(std::unique_ptr<PdfToolsTask> task);
