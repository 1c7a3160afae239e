/*
 * A worker thread sleeps until Request stores a job or the destructor sets the quit flag, draws
 * the page outside the lock and hands the picture to the callback. m_mutex guards both the waiting
 * job and the flag.
 */
#include "ui/PreviewRenderThread.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/CrashReportWriter.h"
#include <algorithm>

PreviewRenderThread::PreviewRenderThread(Done done) : m_done(std::move(done))
{
    m_thread = std::thread([this]() {
        CrashReportWriter::ProtectThread();
        Loop();
    });
}

PreviewRenderThread::~PreviewRenderThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Waits for a page that is being drawn; a request still waiting is dropped, since Loop tests
    // m_quit first.
    m_thread.join();
}

void PreviewRenderThread::Request(PreviewDrawRequest request, int ticket)
{
    {
        std::lock_guard lock(m_mutex);
        // The ticket of a replaced request never reaches m_done.
        m_pending.emplace(std::move(request), ticket);
    }
    m_wake.notify_all();
}

void PreviewRenderThread::Loop()
{
    // The thread draws through the PDF library, which wants a session per thread.
    PdfLibrarySession session;
    while (true) {
        std::pair<PreviewDrawRequest, int> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this]() { return m_quit || m_pending.has_value(); });
            if (m_quit)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
        }
        QImage picture(job.first.size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        bool drawn = false;
        try {
            drawn = GetPreviewPageDrawer()->DrawPage(job.first, picture);
        } catch (...) {
            drawn = false;
        }
        std::fill(job.first.password.begin(), job.first.password.end(), '\0');
        if (!drawn)
            picture.fill(Qt::white); // a page that cannot be drawn shows white
        // The lock is not held here, so the callback may call Request.
        m_done(job.second, picture, drawn);
    }
}
