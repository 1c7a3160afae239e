#pragma once

#include <QString>
#include <QWidget>

// The place of the PDF preview: a blank sheet with the name of the file the preview
// would show. Page drawing comes with the preview control.
class PreviewPlaceholder : public QWidget {
public:
    explicit PreviewPlaceholder(QWidget* parent = nullptr);

    void LoadDocument(const QString& path);
    const QString& GetPath() const { return m_path; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
};
