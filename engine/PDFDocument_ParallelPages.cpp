// The page loop of the writer formats on several threads. Each worker reads the file on
// its own (the PDF library resolves objects as it reads them and is not to be shared
// between threads), analyses the pages it takes and writes each into a recording; this
// thread plays the recordings into the writer in page order. What a page's analysis keeps
// across pages (fonts, drawn and re-encoded pictures, colour transforms) is kept by the
// document only to go faster and gives every page the same objects whatever came before,
// so a worker's page is the page the conversion thread would have made; what the pages
// count (the scan counters, the losses) is added up here in page order.

#include "engine/PDFDocument.h"

#include "engine/PageRecording.h"
#include "engine/PdfLibrarySession.h"
#include "engine/SharedNamedDestinations.h"
#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "foundation/CoreCount.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "foundation/ThreadProcessorTime.h"
#include "platform/pdfl/PdflError.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/fonts/SharedGlyphReadings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// The OCR plug-in's folders, asked of the converting document once for every worker:
// the question may go to the user, and it is the document's to answer.
class SharedOcrPaths {
public:
    explicit SharedOcrPaths(PDFDocument& document) : m_document(document) {}

    bool Get(std::u16string& workingFolder, std::u16string& engineLibrary, int reason)
    {
        const std::lock_guard guard(m_lock);
        if (!m_asked) {
            m_asked = true;
            std::u16string folder;
            std::u16string library;
            if (m_document.GetOcrPluginPaths(folder, library, reason))
                m_paths.emplace(std::move(folder), std::move(library));
        }
        if (!m_paths)
            return false;
        workingFolder = m_paths->first;
        engineLibrary = m_paths->second;
        return true;
    }

private:
    PDFDocument& m_document;
    std::mutex m_lock;
    bool m_asked = false;
    std::optional<std::pair<std::u16string, std::u16string>> m_paths;
};

class PageWorkerDocument final : public PDFDocument {
public:
    explicit PageWorkerDocument(SharedOcrPaths& ocr) : m_ocr(ocr) {}
    bool GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int reason) override
    {
        return m_ocr.Get(workingFolder, engineLibrary, reason);
    }

private:
    SharedOcrPaths& m_ocr;
};

// Answers a worker's password question once, with the password that opened the file.
bool RepeatPassword(std::u16string* password, const std::u16string&, void* userData)
{
    auto* known = static_cast<std::pair<const std::u16string*, int>*>(userData);
    if (known->second++ > 0)
        return false;
    *password = *known->first;
    return true;
}

// One page as a worker left it: its calls, or what it raised, and what it counted.
struct WrittenPage {
    std::unique_ptr<PageRecorder> recording;
    std::exception_ptr error;
    int regions = 0;
    int fullPageImagePages = 0;
    int grayFullPageImagePages = 0;
    int emptyPages = 0;
    int analysedPages = 0;
    ConversionLosses losses;
    ConversionStatistics statistics;
};

// What the pages written so far took, in processor time: a page apart from the fonts it
// read, and a worker's start (opening the file, and the fonts its first page read again,
// which this reading had read already).
struct PageTimes {
    double pageSeconds = 0;
    int pages = 0;
    double startSeconds = 0;
    int starts = 0;
};

} // namespace

int PDFDocument::PageWorkersFor(int pages) const
{
    if (m_pageWorkers != 0)
        return std::clamp(m_pageWorkers, 1, std::max(pages, 1));
    // Every worker opens the file and reads again what its pages need of the shared
    // objects (object streams, link annotations, the fonts that wait for recognition), from
    // a few hundredths of a second of processor time up to about 0.1 s on a file whose
    // objects lie in object streams, while a page of prose takes about 4 ms: a worker pays
    // for itself from about sixteen pages on (an 8-core machine, EPUB: 32 pages of a
    // TeX manual ran in 0.54 s on one worker and 0.31 s on two, a 73-page DocBook book with
    // object streams in 0.54 s on one, 0.39 s on four and 0.51 s on eight).
    constexpr int kPagesPerWorker = 16;
    const int cores = CoreCount();
    return std::clamp(pages / kPagesPerWorker, 1, cores);
}

int PDFDocument::WorkersWorthStarting(double workerStartSeconds, double pageSeconds, int pagesLeft, int cores)
{
    // The w-th worker takes the time of the pages left from w - 1 workers' part down to
    // w workers' part, which saves left / (w (w - 1)) of the conversion's time: it is
    // started while that is at least a quarter of what its start costs, and while its part
    // of the pages takes at least one and a half times its start (past that, workers that
    // each write a page or two add to a short document's processor time for no gain: a
    // 16-page table file ran 0.099 s on six threads and 0.105 s on four, with 4.3 and 3.4
    // times pdftotext's processor time).
    const double left = pagesLeft * pageSeconds;
    const double start = std::max(workerStartSeconds, 0.0005);
    const int worthTheirStart = std::max(1, static_cast<int>(left / (1.5 * start)));
    const int most = std::min({cores, pagesLeft, worthTheirStart});
    int workers = 1;
    while (workers < most && (workers + 1.0) * workers * start <= 4 * left)
        ++workers;
    return workers;
}

bool PDFDocument::PreparePageWorker(PDFDocument& worker, std::shared_ptr<const pdfl::PDDocKnownPages> known,
                                    CatalogFacts catalog) const
{
    worker.m_heapReturn.Disarm();
    std::pair<const std::u16string*, int> password{&m_openPassword, 0};
    if (!m_openPassword.empty())
        worker.SetPasswordCallback(RepeatPassword, &password);
    worker.m_knownPages = std::move(known);
    const bool opened = worker.Open(m_path, m_owner);
    worker.SetPasswordCallback(nullptr, nullptr);
    if (!opened)
        return false;
    worker.documentKind = documentKind;
    worker.textMode = textMode;
    worker.writerOptions = writerOptions;
    worker.ocrSetting = ocrSetting;
    worker.options = options;
    worker.m_resolution = m_resolution;
    worker.m_smoothing = m_smoothing;
    worker.m_hasPageRegion = m_hasPageRegion;
    worker.m_regionTopLeft = m_regionTopLeft;
    worker.m_regionBottomRight = m_regionBottomRight;
    worker.m_writtenPages = m_writtenPages;
    worker.m_systemFonts = m_systemFonts;
    // A worker keeps the links of the pages it met; across the workers that is every link
    // of the document once. A short document's object streams are not written out, and a
    // link kept in one is read apart through a second reading of the file.
    worker.m_linksApart = m_pageCount > kPagesWithLinksKept;
    worker.m_catalogFacts = catalog;
    return true;
}

bool PDFDocument::WritePagesInParallel(MSWordWriter& writer, const std::vector<int>& pages,
                                       const PageMargins& defaults, int workers, bool firstPageHere)
{
    const int count = static_cast<int>(pages.size());
    const int from = firstPageHere ? 1 : 0;
    // Workers run at most this far ahead of the writer, so the recordings waiting to be
    // written stay few whatever the page count.
    int window = 2 * workers;
    const MSWordWriter::ParagraphRule rule = writer.GetParagraphRule();
    const bool joinsTexts = writer.JoinsTexts();
    std::atomic<bool>& stopFlag = GetStopFlag();
    SharedOcrPaths ocr(*this);
    // What one reading's font loads drew for glyph recognition is handed to the others
    // (this thread's, when it writes pages, and each worker's) while the pages are written.
    SharedGlyphReadings::Sharing glyphReadings(firstPageHere ? 1 : 0);
    // This thread's pages resolve named destinations too: one reading of the tree serves it
    // and every worker.
    if (!m_sharedDestinations)
        m_sharedDestinations = std::make_shared<SharedNamedDestinations>();
    const std::shared_ptr<SharedNamedDestinations> destinations = m_sharedDestinations;
    // What the workers' readings take from this one: the page list, and with it the
    // objects of the file's object streams decoded once (by this reading where it has them,
    // else by the first worker while this thread writes the first page), which each reading
    // would otherwise parse whole (the pages of a worker touch most streams, for their
    // fonts and links).
    std::shared_ptr<const pdfl::PDDocKnownPages> known;
    try {
        known = pdfl::PDDocGetKnownPages(m_doc);
    } catch (const pdfl::PdflError&) {
        known.reset();  // the workers walk the tree and read the streams themselves
    }

    // Read here once rather than by every worker.
    const CatalogFacts catalog = ReadCatalogFacts();

    std::mutex lock;
    // The writer waits for the page it writes next, the workers for room in the window (or
    // the end): each side wakes the other only, and the writer only for its next page, so
    // that a page taken or written does not wake every thread to find it has to wait on.
    std::condition_variable pageReady;
    std::condition_variable roomToTake;
    // A short document's workers take its pages from the last one backwards, while this
    // thread writes them from the front, so that neither waits for the other until they
    // meet (its recordings are few whatever waits). A longer one's take them in order, at
    // most `window` ahead of the writer.
    const bool fromTheBack = firstPageHere && workers == 1;
    int nextToTake = from;   // the next page (place in `pages`) taken in order
    int lastToTake = count - 1;  // from the back: the next page a worker takes
    int nextToWrite = from;  // the page the writer waits for
    int running = 0;         // workers that have not ended
    bool leaving = false;   // the loop ends: workers take no more pages
    // A worker read a font on a page other than the first one in a way that depends on the
    // page it was read on: the pages may not come out as written one after another.
    std::atomic<bool> pageDependent{false};
    std::map<int, WrittenPage> done;
    PageTimes times;
    // The buffers of recordings played already, for the workers' next pages. Each was made
    // on a worker's thread and freed here, on another: glibc then locked that worker's heap
    // and gathered its small free blocks, which was most of what this thread did between
    // pages and held up the worker.
    std::vector<std::vector<std::byte>> spareBuffers;

    const auto work = [&]() {
        // A worker's new heap grows to 3.5-8 MB (its reading of the file, its fonts, its
        // pages). Its first 3 MB are faulted in at once rather than page by page: from the
        // command line, on a virtual machine, that took 15% off the processor time of a
        // 73-page manual on eight workers (0.71 -> 0.60 s) and 10% off a 32-page one on
        // seven; 4 MB saved no more and raised the peak of documents whose workers take a
        // few pages each.
        constexpr std::size_t kWorkerHeapPrefaulted = std::size_t(3) << 20;
        PrefaultThreadHeap(kWorkerHeapPrefaulted);
        ScopedStopFlag jobStop(stopFlag);
        std::optional<PdfLibrarySession> session;
        std::unique_ptr<PageWorkerDocument> reader;
        const double openStart = ThreadProcessorSeconds();
        // The worker's start (opening the file, then its first page's fonts), counted once
        // with its first page.
        double openSeconds = 0;
        bool startUncounted = false;
        try {
            session.emplace();
            reader = std::make_unique<PageWorkerDocument>(ocr);
            if (PreparePageWorker(*reader, known, catalog))
                reader->m_sharedDestinations = destinations;
            else
                reader.reset();
            openSeconds = ThreadProcessorSeconds() - openStart;
            startUncounted = true;
        } catch (...) {
            reader.reset();
        }
        if (!reader) {
            Log("[convert] a page worker could not read %s", Utf16ToUtf8(m_path).c_str());
            const std::lock_guard guard(lock);
            --running;
            pageReady.notify_one();
            return;
        }
        for (;;) {
            int place = 0;
            std::vector<std::byte> buffer;
            {
                std::unique_lock guard(lock);
                if (fromTheBack) {
                    if (leaving || lastToTake < nextToTake)
                        break;
                    place = lastToTake--;
                } else {
                    roomToTake.wait(
                        guard, [&] { return leaving || nextToTake >= count || nextToTake < nextToWrite + window; });
                    if (leaving || nextToTake >= count)
                        break;
                    place = nextToTake++;
                }
                if (!spareBuffers.empty()) {
                    buffer = std::move(spareBuffers.back());
                    spareBuffers.pop_back();
                }
            }
            WrittenPage page;
            double seconds = 0;
            try {
                reader->m_scan = {};
                reader->m_losses = {};
                reader->GetStatistics().Reset();
                page.recording = std::make_unique<PageRecorder>(rule, joinsTexts, GetLinkTargets(), std::move(buffer));
                const double pageStart = ThreadProcessorSeconds();
                const double fontsBefore = reader->m_fonts->ReadSeconds();
                reader->WriteOnePage(*page.recording, pages[static_cast<std::size_t>(place)], defaults,
                                     place == count - 1);
                const double fontSeconds = reader->m_fonts->ReadSeconds() - fontsBefore;
                seconds = std::max(ThreadProcessorSeconds() - pageStart - fontSeconds, 0.0);
                if (startUncounted)
                    openSeconds += fontSeconds;
                page.regions = reader->m_scan.regions;
                page.fullPageImagePages = reader->m_scan.fullPageImagePages;
                page.grayFullPageImagePages = reader->m_scan.grayFullPageImagePages;
                page.emptyPages = reader->m_scan.emptyPages;
                page.analysedPages = reader->m_scan.analysedPages;
                page.losses = std::move(reader->m_losses);
                page.statistics = reader->GetStatistics();
            } catch (...) {
                page.recording.reset();
                page.error = std::current_exception();
            }
            // The page's objects go now, not when the worker takes its next page.
            reader->ResetPage();
            const bool dependent = place > 0 && page.statistics.Get(kStatFontReadOnPage) > 0;
            const std::lock_guard guard(lock);
            if (dependent) {
                pageDependent = true;
                leaving = true;
                roomToTake.notify_all();
            }
            done.emplace(place, std::move(page));
            times.pageSeconds += seconds;
            ++times.pages;
            if (startUncounted) {
                times.startSeconds += openSeconds;
                ++times.starts;
                startUncounted = false;
            }
            if (dependent || place == nextToWrite)
                pageReady.notify_one();
        }
        const std::lock_guard guard(lock);
        --running;
        pageReady.notify_one();
    };

    std::vector<std::thread> threads;
    // Whichever way this loop ends, no worker outlives it.
    struct Join {
        std::mutex& lock;
        std::condition_variable& roomToTake;
        bool& leaving;
        std::vector<std::thread>& threads;
        ~Join()
        {
            {
                const std::lock_guard guard(lock);
                leaving = true;
            }
            roomToTake.notify_all();
            for (std::thread& thread : threads)
                thread.join();
        }
    } join{lock, roomToTake, leaving, threads};
    // Starts `more` workers; those that cannot be started leave their pages to this thread.
    const auto startWorkers = [&](int more) {
        glyphReadings.AddReadings(more);
        {
            const std::lock_guard guard(lock);
            running += more;
            window = 2 * (static_cast<int>(threads.size()) + more);
        }
        roomToTake.notify_all();
        for (int i = 0; i < more; ++i) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error& error) {
                // Fewer workers, or none: this thread then writes the pages no worker takes.
                Log("[convert] %d of %d page workers could not be started: %s", more - i, more, error.what());
                const std::lock_guard guard(lock);
                running -= more - i;
                return;
            }
        }
    };
    // A page this thread analyses and writes itself; after the first, its time counts
    // with the workers' pages.
    const auto writeHere = [&](int place) {
        const bool last = place == count - 1;
        const double fontsBefore = m_fonts->ReadSeconds();
        const double start = ThreadProcessorSeconds();
        WriteOnePage(writer, pages[static_cast<std::size_t>(place)], defaults, last);
        if (place > 0) {
            const double seconds = ThreadProcessorSeconds() - start - (m_fonts->ReadSeconds() - fontsBefore);
            const std::lock_guard guard(lock);
            times.pageSeconds += std::max(seconds, 0.0);
            ++times.pages;
        }
        if (last)
            NoteWriterLimits(writer);
        return ReportProgress(place + 1, count, false);
    };
    const int cores = CoreCount();
    // After every page, the workers the pages left are worth are started, by what the
    // pages so far took (the first one's estimate, and those written since, here and by
    // the workers) and by what the workers' starts took (else a guess). A first page (a
    // title page, an abstract) can be much quicker than the rest, and a worker's start much
    // quicker than guessed (its fonts are few, its reading of the file shared): a 17-page
    // manual whose title page gave it one worker ran as fast on eight in two thirds of the
    // wall time.
    const auto startWorkersWorthIt = [&]() {
        if (!firstPageHere || static_cast<int>(threads.size()) >= cores)
            return;
        int left = 0;
        double pageSeconds = 0;
        double startSeconds = 0;
        {
            const std::lock_guard guard(lock);
            if (leaving || times.pages == 0)
                return;
            left = lastToTake - nextToTake + 1;
            pageSeconds = times.pageSeconds / times.pages;
            startSeconds = times.starts > 0 ? times.startSeconds / times.starts : m_workerStartSeconds;
        }
        const int wanted = WorkersWorthStarting(startSeconds, pageSeconds, left, cores);
        if (wanted > static_cast<int>(threads.size()))
            startWorkers(wanted - static_cast<int>(threads.size()));
    };
    startWorkers(workers);

    if (firstPageHere) {
        // The first page is written here while the workers open the file. A document's
        // slow pages (dense columns, ruled tables) are worth more workers than its page
        // count gave it; its first page says how slow they are. The time it spent reading
        // fonts is left out: a reading pays that once, whichever page shows them, and a
        // worker's start includes its own. What is left of a first page took about twice
        // a later page's time over corpus-dev's files (0.7 to 2.9 times, median 2.0).
        // With the fonts counted, a 73-page manual's first page took four times a later
        // one and started seven workers where four ran as fast in wall time; the seven
        // took 1.6 times one worker's processor time.
        const int readOnPageBefore = GetStatistics().Get(kStatFontReadOnPage);
        const double fontsBefore = m_fonts->ReadSeconds();
        const double start = ThreadProcessorSeconds();
        if (!writeHere(0))
            return false;
        const double fontSeconds = m_fonts->ReadSeconds() - fontsBefore;
        const double pageSeconds = std::max(ThreadProcessorSeconds() - start - fontSeconds, 0.0) / 2;
        if (GetStatistics().Get(kStatFontReadOnPage) != readOnPageBefore) {
            // A font read with the page that showed it (Type 3 glyphs) would end the
            // workers' part at the first page of theirs that shows it again: the pages
            // left are written here, as they would have been.
            const std::lock_guard guard(lock);
            pageDependent = true;
            leaving = true;
        } else {
            {
                const std::lock_guard guard(lock);
                times.pageSeconds += pageSeconds;
                ++times.pages;
            }
            startWorkersWorthIt();
        }
    }

    for (int i = from; i < count; ++i) {
        const bool last = i == count - 1;
        std::optional<WrittenPage> page;
        bool myself = false;
        bool alone = false;
        {
            std::unique_lock guard(lock);
            // Having written the first page, this thread also writes any page that is next
            // and that no worker has taken yet.
            pageReady.wait(guard, [&] {
                return done.contains(i) || running == 0 || pageDependent ||
                       (firstPageHere && nextToTake <= i && i <= lastToTake);
            });
            if (pageDependent) {
                if (!firstPageHere)
                    throw PageReplayMismatch();
                // Every page written so far is the page this thread would have written, and
                // its first page read what it showed as it would have: the pages left are
                // written here, as they would have been.
                leaving = true;
                alone = true;
            } else if (auto found = done.find(i); found != done.end()) {
                page.emplace(std::move(found->second));
                done.erase(found);
            } else if (nextToTake <= i && i <= lastToTake) {
                // No worker has taken it (or none could read the file): this thread writes
                // the page itself.
                nextToTake = i + 1;
                myself = true;
            }
            nextToWrite = i + 1;
        }
        // The window moved on by one page, for one worker more; or the workers leave.
        if (alone)
            roomToTake.notify_all();
        else
            roomToTake.notify_one();
        if (alone) {
            Log("[convert] a font read with its page has the pages from %d on written on one thread", i + 1);
            for (; i < count; ++i)
                if (!writeHere(i))
                    return false;
            return true;
        }
        if (myself) {
            if (!writeHere(i))
                return false;
            startWorkersWorthIt();
            continue;
        }
        if (!page)
            throw std::logic_error("a page taken by a worker was lost");
        if (page->error)
            std::rethrow_exception(page->error);
        startWorkersWorthIt();
        page->recording->Replay(writer);
        // A page's pictures can make its recording megabytes long: such a buffer is not
        // kept for a page of text. Nor is one that a dense page grew past what most pages
        // take (a page of prose records 10-60 KB): a kept buffer only grows, and over a
        // long document every one of them came to hold the largest page it had served.
        constexpr std::size_t kLargestSpareBuffer = std::size_t(64) << 10;
        if (page->recording->Bytes().capacity() <= kLargestSpareBuffer) {
            const std::lock_guard guard(lock);
            spareBuffers.push_back(page->recording->TakeBuffer());
        }
        m_scan.regions += page->regions;
        m_scan.fullPageImagePages += page->fullPageImagePages;
        m_scan.grayFullPageImagePages += page->grayFullPageImagePages;
        m_scan.emptyPages += page->emptyPages;
        m_scan.analysedPages += page->analysedPages;
        const ConversionLosses& losses = page->losses;
        m_losses.unreadablePages.insert(m_losses.unreadablePages.end(), losses.unreadablePages.begin(),
                                        losses.unreadablePages.end());
        m_losses.pictureOnlyPages.insert(m_losses.pictureOnlyPages.end(), losses.pictureOnlyPages.begin(),
                                         losses.pictureOnlyPages.end());
        m_losses.picturesNotWritten += losses.picturesNotWritten;
        GetStatistics().Add(page->statistics);
        page.reset();
        if (last)
            NoteWriterLimits(writer);
        if (!ReportProgress(i + 1, count, false))
            return false;
    }
    return true;
}
