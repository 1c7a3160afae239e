#pragma once

#include "ui/PreviewPageDrawer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// One worker thread per preview that draws pages with the installed drawer. Only the
// newest request matters: one that arrives while another waits replaces it. The result
// goes to `done` on the worker thread, tagged with the request's number.
class PreviewRenderThread {
public:
    using Done = std::function<void(int ticket, const QImage& picture, bool drawn)>;

    explicit PreviewRenderThread(Done done);
    ~PreviewRenderThread();
    PreviewRenderThread(const PreviewRenderThread&) = delete;
    PreviewRenderThread& operator=(const PreviewRenderThread&) = delete;

    void Request(PreviewDrawRequest request, int ticket);

private:
    void Loop();

    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::pair<PreviewDrawRequest, int>> m_pending;
    bool m_quit = false;
    std::thread m_thread;
};
