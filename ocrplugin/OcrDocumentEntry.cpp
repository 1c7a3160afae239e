// The plug-in's whole-document conversion: for every page to convert the program draws
// the page picture, the page readers recognise its text and the document writer puts it
// into the output kind asked for. Pages are read several at once, each by a Tesseract of
// its own on a thread of its own (a page takes seconds, and Tesseract keeps to one core),
// while the pictures are drawn and the pages written on the calling thread, in page
// order, so the output is the one a single reader gives. Progress goes back in
// thousandths and a stop from the program ends the document without leaving a file.

#include "ocrplugin/OcrDocumentWriter.h"
#include "ocrplugin/OcrPageReader.h"
#include "platform/ocrplugin/OcrLanguageData.h"
#include "platform/ocrplugin/OcrPluginInterface.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#define BRENVIK_OCR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Longest path the page-picture callback may hand back.
constexpr int32_t kPathCapacity = 4096;
// More pages than any document holds: the count is outside input.
constexpr int32_t kMaxPages = 1000000;
// While a page is read, the program is asked this often whether to go on (its progress
// callback is how Stop arrives).
constexpr auto kStopPoll = std::chrono::milliseconds(250);

// The page readers started so far, one per reading thread, kept for later documents;
// documents are read one at a time. Never destroyed: the program may end while a worker
// still holds the plug-in.
std::mutex& g_pageLock = *new std::mutex;
auto& g_readers = *new std::vector<std::unique_ptr<ocrplugin::OcrPageReader>>;

std::unique_ptr<ocrplugin::OcrPageReader> StartReader(const std::filesystem::path& folder)
{
    // Tesseract's start-up sets process-wide parameters: one reader starts at a time.
    static std::mutex& starting = *new std::mutex;
    const std::lock_guard guard(starting);
    auto reader = std::make_unique<ocrplugin::OcrPageReader>();
    if (!reader->Start(folder, ocrplugin::InstalledLanguages(folder))) return nullptr;
    return reader;
}

int ReadingThreads(const BrenvikOcrDocumentRequest& request)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int wanted = request.readingThreads > 0 ? std::min(request.readingThreads, cores) : cores;
    return std::clamp(wanted, 1, request.pageCount);
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// The pages between the calling thread, which draws and writes them, and the reading
// threads.
class PageReading {
public:
    PageReading(int32_t pages, bool withPictures) : m_pages(static_cast<std::size_t>(pages)), m_withPictures(withPictures) {}
    ~PageReading() { Finish(); }
    PageReading(const PageReading&) = delete;
    PageReading& operator=(const PageReading&) = delete;

    // Reading threads over the readers; reader 0 is started already, the others start on
    // their own thread (a reader that cannot start leaves its pages to the others).
    void Start(int threads, const std::filesystem::path& folder)
    {
        if (g_readers.size() < static_cast<std::size_t>(threads)) g_readers.resize(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            m_threads.emplace_back([this, t, folder] {
                // Pages are the parallel work: Tesseract's own threads would only spin
                // against the other readers.
                omp_set_num_threads(1);
                omp_set_max_active_levels(0);
                auto& reader = g_readers[static_cast<std::size_t>(t)];
                if (!reader) reader = StartReader(folder);
                if (reader) Work(*reader);
            });
        }
    }

    // Hands the picture of a page to the readers.
    void Add(int32_t index, std::string path)
    {
        {
            const std::lock_guard guard(m_lock);
            m_jobs.push_back({index, std::move(path)});
        }
        m_wake.notify_one();
    }

    // Waits for the page (or until kStopPoll has passed: false, nothing ready yet). Once
    // ready, `page` holds it, or nothing when it could not be read.
    bool Wait(int32_t index, std::optional<ocrplugin::OcrPage>& page)
    {
        std::unique_lock guard(m_lock);
        Slot& slot = m_pages[static_cast<std::size_t>(index)];
        if (!m_done.wait_for(guard, kStopPoll, [&] { return slot.ready; })) return false;
        page = std::move(slot.page);
        slot.page.reset();
        return true;
    }

    // Stops the readers (a page being read is given up) and waits for their threads.
    void Finish()
    {
        {
            const std::lock_guard guard(m_lock);
            m_closed = true;
            for (const Job& job : m_jobs) std::remove(job.path.c_str());
            m_jobs.clear();
        }
        m_stop = true;
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
        m_threads.clear();
    }

private:
    struct Job {
        int32_t index;
        std::string path;
    };
    struct Slot {
        bool ready = false;
        std::optional<ocrplugin::OcrPage> page;
    };

    void Work(ocrplugin::OcrPageReader& reader)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [&] { return m_closed || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            std::optional<ocrplugin::OcrPage> page;
            try {
                page = reader.Read(job.path, m_withPictures, &m_stop);
            } catch (const std::exception&) {
                page.reset();  // out of memory on a huge page: the page is not read
            }
            std::remove(job.path.c_str());
            {
                const std::lock_guard guard(m_lock);
                Slot& slot = m_pages[static_cast<std::size_t>(job.index)];
                slot.page = std::move(page);
                slot.ready = true;
            }
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;  // jobs for the readers
    std::condition_variable m_done;  // pages for the calling thread
    std::deque<Job> m_jobs;
    std::vector<Slot> m_pages;
    bool m_closed = false;
    std::atomic<bool> m_stop{false};
    const bool m_withPictures;
    std::vector<std::thread> m_threads;
};

}  // namespace

BRENVIK_OCR_EXPORT int32_t BrenvikOcrConvertDocument(BrenvikOcrDocumentRequest* request)
{
    if (request == nullptr || request->structSize < sizeof(BrenvikOcrDocumentRequest)) return BRENVIK_OCR_BAD_REQUEST;
    request->result = BRENVIK_OCR_BAD_REQUEST;
    request->pagesRecognised = 0;
    request->wordsRecognised = 0;
    request->meanConfidence = 0;
    if (request->outputPath == nullptr || request->pageImage == nullptr || request->pageCount <= 0 ||
        request->pageCount > kMaxPages) {
        return request->result;
    }
    auto output = ocrplugin::OcrDocumentWriter::Create(request->outputKind);
    if (!output) return request->result;

    const std::lock_guard guard(g_pageLock);
    const auto folder = ocrplugin::LanguageFolder(request->workFolder ? request->workFolder : "");
    if (!folder) return request->result = BRENVIK_OCR_NO_RECOGNISER;
    // The first reader is started here: without it no page can be read at all.
    if (g_readers.empty()) g_readers.resize(1);
    if (!g_readers[0]) g_readers[0] = StartReader(*folder);
    if (!g_readers[0]) return request->result = BRENVIK_OCR_NO_RECOGNISER;
    const ocrplugin::OcrDocumentInfo info{Text(request->title), Text(request->author), Text(request->creator),
                                          request->writerOptions, request->wideText != 0};
    if (!output->Open(request->outputPath, info)) return request->result = BRENVIK_OCR_OUTPUT_FAILED;

    auto progress = [&](int32_t done) {
        return request->progress == nullptr ||
               request->progress(static_cast<int32_t>(static_cast<int64_t>(done) * 1000 / request->pageCount),
                                 request->document) != 0;
    };
    const int threads = ReadingThreads(*request);
    PageReading reading(request->pageCount, request->images != 0);
    reading.Start(threads, *folder);
    auto fail = [&](int32_t result) {
        reading.Finish();
        output->Abandon();
        return request->result = result;
    };
    // Pictures drawn ahead of the page being written: enough to keep every reader busy,
    // few enough that the pictures waiting on disk stay few.
    const int32_t ahead = threads + 1;
    double confidence = 0;
    int32_t drawn = 0;
    for (int32_t written = 0; written < request->pageCount; ++written) {
        while (drawn < request->pageCount && drawn - written < ahead) {
            if (!progress(written)) return fail(BRENVIK_OCR_STOPPED);
            char path[kPathCapacity] = {};
            if (request->pageImage(request->document, path, kPathCapacity, drawn, request->gray) == 0 ||
                path[kPathCapacity - 1] != '\0' || path[0] == '\0') {
                return fail(BRENVIK_OCR_NO_PAGE_PICTURE);
            }
            reading.Add(drawn++, path);
        }
        std::optional<ocrplugin::OcrPage> page;
        while (!reading.Wait(written, page))
            if (!progress(written)) return fail(BRENVIK_OCR_STOPPED);
        if (!page) return fail(BRENVIK_OCR_NO_PAGE_PICTURE);
        int words = 0;
        for (const auto& paragraph : page->paragraphs) {
            for (const auto& line : paragraph.lines) {
                for (const auto& word : line.words) {
                    ++words;
                    confidence += word.confidence;
                }
            }
        }
        request->wordsRecognised += words;
        if (words > 0) ++request->pagesRecognised;
        output->AddPage(*page, written == request->pageCount - 1);
    }
    reading.Finish();
    if (!progress(request->pageCount)) {
        output->Abandon();
        return request->result = BRENVIK_OCR_STOPPED;
    }
    if (!output->Close()) return request->result = BRENVIK_OCR_OUTPUT_FAILED;
    if (request->wordsRecognised > 0) {
        request->meanConfidence = static_cast<int32_t>(confidence / request->wordsRecognised + 0.5);
    }
    return request->result = BRENVIK_OCR_DONE;
}
