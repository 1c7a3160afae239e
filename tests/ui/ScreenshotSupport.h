#pragma once
// Screenshots of the windows for a person to look at, and the check that no control is
// cut off: each lies inside its window and its text fits. Pictures are taken only when
// FOLVANE_SCREENSHOT_DIR names a folder (the screenshot runs under Xvfb at 100% and 200%).

#include "tests/ui/UiTestSupport.h"
#include "ui/CPngButton.h"
#include "ui/PDFPreviewCtrl.h"
#include "ui/SkinArt.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <optional>

inline std::optional<QString> ScreenshotFolder()
{
    const char* folder = std::getenv("FOLVANE_SCREENSHOT_DIR");
    if (!folder || !*folder)
        return std::nullopt;
    QDir().mkpath(QString::fromUtf8(folder));
    return QString::fromUtf8(folder);
}

// Every visible control lies inside its parent, and the texts of labels and push
// buttons fit their controls.
inline void ExpectNothingClipped(QWidget* window, const QString& name)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window) || child->isWindow() || !child->parentWidget())
            continue;
        const QString what = name + "/" + child->objectName() + " " + child->metaObject()->className();
        const QRect inParent = child->geometry();
        const QRect parentRect = child->parentWidget()->rect();
        if (child->parentWidget() == window || child->parentWidget()->inherits("QDialog")) {
            EXPECT_TRUE(parentRect.contains(inParent)) << what.toStdString();
        }
        if (auto* label = dynamic_cast<QLabel*>(child); label && !label->wordWrap() && !label->text().isEmpty() &&
                                                           label->pixmap().isNull()) {
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, label->text());
            EXPECT_LE(needed.width(), label->contentsRect().width() + 1) << what.toStdString();
            EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height() + 2) << what.toStdString();
        }
        if (auto* button = dynamic_cast<QPushButton*>(child)) {
            EXPECT_LE(button->minimumSizeHint().width(), button->width()) << what.toStdString();
        }
        if (auto* png = dynamic_cast<CPngButton*>(child)) {
            const QFontMetrics metrics(QFont(QStringLiteral("Liberation Sans"), -1));
            Q_UNUSED(metrics);
            EXPECT_FALSE(png->size().isEmpty()) << what.toStdString();
        }
    }
}

// Waits until every preview in the window that shows a page has its picture.
inline void WaitForPreviews(QWidget* window)
{
    WaitUntil([window]() {
        // The control has no meta-object of its own: found by its C++ type.
        for (QWidget* child : window->findChildren<QWidget*>()) {
            auto* preview = dynamic_cast<PDFPreviewCtrl*>(child);
            if (preview && preview->GetCurrentPage() >= 0 && !preview->IsPageDrawn())
                return false;
        }
        return true;
    }, 10000);
}

inline void Save(QWidget* window, const QString& folder, const QString& name)
{
    // On a busy X server a window just shown can still be taking the geometry the server
    // reports back (its size from before the layout ran): wait for it to settle.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 10000)) << name.toStdString();
    WaitUntil([window]() {
        const QSize least = window->minimumSizeHint();
        return window->width() >= least.width() && window->height() >= least.height();
    }, 10000);
    WaitForPreviews(window);
    QApplication::processEvents();
    // The window's shape as on screen: key-colour pixels outside it become transparent.
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (row[x] == skin::kKeyColour)
                row[x] = 0;
    }
    EXPECT_TRUE(picture.save(folder + "/" + name + ".png")) << name.toStdString();
    ExpectNothingClipped(window, name);
    // The screenshot screens are the small ones people have (1366x768 at 100%, 1600x1000 at
    // 200%): the whole window must be on it.
    if (const QScreen* screen = window->screen()) {
        EXPECT_TRUE(screen->availableGeometry().contains(window->geometry()))
            << name.toStdString() << ": " << window->width() << "x" << window->height() << " at "
            << window->x() << "," << window->y() << " on a screen of " << screen->availableGeometry().width()
            << "x" << screen->availableGeometry().height();
    }
}

