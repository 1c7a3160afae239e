/*
 * Builds a form of four text fields and copies them to and from the page's public strings.
 * LoadControls fills the fields and StoreControls reads them back with no trimming or check, so an
 * empty field stores an empty string.
 */
#include "ui/CPagePdfDescription.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString ToQ(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

} // namespace

CPagePdfDescription::CPagePdfDescription(QWidget* parent) : PdfSettingsPage(QStringLiteral("Description"), parent)
{
    setObjectName(QStringLiteral("page87"));
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto addEdit = [&](int id, const char* label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit%1").arg(id));
        form->addRow(QString::fromUtf8(label), edit);
        return edit;
    };
    m_titleEdit = addEdit(222, "Title:");
    m_authorEdit = addEdit(223, "Author:");
    m_subjectEdit = addEdit(224, "Subject:");
    m_keywordsEdit = new QPlainTextEdit(this);
    m_keywordsEdit->setObjectName(QStringLiteral("edit226"));
    // Tab moves on to the next field; otherwise it would put a tab character into the keywords.
    m_keywordsEdit->setTabChangesFocus(true);
    // Room for about four lines of text in the current font.
    m_keywordsEdit->setMinimumHeight(m_keywordsEdit->fontMetrics().lineSpacing() * 4);
    form->addRow(QStringLiteral("Keywords:"), m_keywordsEdit);
}

void CPagePdfDescription::LoadControls()
{
    m_titleEdit->setText(ToQ(m_title));
    m_authorEdit->setText(ToQ(m_author));
    m_subjectEdit->setText(ToQ(m_subject));
    m_keywordsEdit->setPlainText(ToQ(m_keywords));
}

void CPagePdfDescription::StoreControls()
{
    m_title = m_titleEdit->text().toStdU16String();
    m_author = m_authorEdit->text().toStdU16String();
    m_subject = m_subjectEdit->text().toStdU16String();
    // Line breaks typed into the keywords come back as newline characters in the string.
    m_keywords = m_keywordsEdit->toPlainText().toStdU16String();
}
