/*
 * Builds the advanced PDF page and copies its public members to and from the controls. The
 * constructor makes empty lists; OnInitDialog fills them and then calls LoadControls, since an
 * index can be selected only once its entry exists. OnOK runs StoreControls and then checks the
 * quality text. The JPEG quality list is enabled while the images compression is JPEG, by a signal
 * when the user picks and by direct calls when code sets the index.
 */
#include "ui/CPagePdfAdvanced.h"

#include "foundation/ResourceStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <initializer_list>

namespace {

constexpr int kImagesJpeg = 1; // index of "JPEG" in the images compression list

void FillList(QComboBox* list, std::initializer_list<int> ids)
{
    // The first entry added to an empty list becomes current and would signal index 0; for the
    // images list that would switch the quality list as if the user had picked.
    const QSignalBlocker quiet(list);
    for (int id : ids)
        list->addItem(QString::fromStdU16String(LoadResString(static_cast<unsigned>(id))));
}

void SelectIndex(QComboBox* list, int index)
{
    const QSignalBlocker quiet(list);
    // An index outside the list selects nothing: with five entries, 5 becomes -1. TakeIndex then
    // leaves the member alone, so an unknown stored value survives an OK.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// The list's index, or the member as it was when nothing is selected.
void TakeIndex(const QComboBox* list, int& member)
{
    if (list->currentIndex() >= 0)
        member = list->currentIndex();
}

} // namespace

int ParseJpegQuality(const std::u16string& text)
{
    const QString trimmed = QString::fromStdU16String(text).trimmed();
    bool ok = false;
    // A failed toInt gives 0, so ok is what tells "0" from "abc". The text " 80 " gives 80;
    // "80.5", "101" and an empty text give -1.
    const int value = trimmed.toInt(&ok, 10);
    return ok && value >= 0 && value <= 100 ? value : -1;
}

CPagePdfAdvanced::CPagePdfAdvanced(QWidget* parent) : PdfSettingsPage(QStringLiteral("Advanced"), parent)
{
    setObjectName(QStringLiteral("page89"));
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Adds a caption and a list in the next grid row and advances row, which it captures by
    // reference, so the order of the calls below is the order on the page.
    auto addList = [&](int id, const char* label, bool editable = false) {
        auto* list = new QComboBox(this);
        list->setObjectName(QStringLiteral("combo%1").arg(id));
        list->setEditable(editable);
        auto* text = new QLabel(QString::fromUtf8(label), this);
        text->setObjectName(QStringLiteral("label%1").arg(id));
        text->setBuddy(list);
        grid->addWidget(text, row, 0);
        grid->addWidget(list, row, 1);
        ++row;
        return list;
    };
    m_pageLayoutList = addList(220, "Page Layout");
    m_pageModeList = addList(221, "Page Mode");
    m_documentList = addList(216, "Document Compression");
    m_imagesList = addList(217, "Images Compression");
    m_qualityList = addList(218, "JPEG Quality", true);
    m_versionList = addList(219, "PDF Version");
    m_alternateBox = new QCheckBox(QStringLiteral("Alternate EMF Rendering"), this);
    m_alternateBox->setObjectName(QStringLiteral("check235"));
    grid->addWidget(m_alternateBox, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);

    connect(m_imagesList, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_qualityList->setEnabled(index == kImagesJpeg); });
}

void CPagePdfAdvanced::OnInitDialog()
{
    m_qualityList->setEnabled(m_imagesCompression == kImagesJpeg);
    FillList(m_pageLayoutList, {363, 364, 365, 366});
    FillList(m_pageModeList, {367, 368, 369, 370});
    FillList(m_documentList, {371, 372});
    FillList(m_imagesList, {372, 373, 374, 375, 376});
    {
        const QSignalBlocker quiet(m_qualityList);
        for (int quality = 0; quality <= 100; quality += 10)
            m_qualityList->addItem(QString::number(quality));
    }
    FillList(m_versionList, {377, 378});
    LoadControls();
}

void CPagePdfAdvanced::LoadControls()
{
    SelectIndex(m_pageLayoutList, m_pageLayout);
    SelectIndex(m_pageModeList, m_pageMode);
    SelectIndex(m_documentList, m_documentCompression);
    SelectIndex(m_imagesList, m_imagesCompression);
    SelectIndex(m_versionList, m_pdfVersion);
    m_qualityList->setEnabled(m_imagesCompression == kImagesJpeg);
    // The text is set rather than an entry selected, so a quality between the steps of ten, such
    // as 85, is shown as it is.
    m_qualityList->setEditText(QString::fromStdU16String(m_jpegQuality));
    m_alternateBox->setChecked(m_alternateEmfRendering != 0);
}

void CPagePdfAdvanced::StoreControls()
{
    TakeIndex(m_pageLayoutList, m_pageLayout);
    TakeIndex(m_pageModeList, m_pageMode);
    TakeIndex(m_documentList, m_documentCompression);
    TakeIndex(m_imagesList, m_imagesCompression);
    TakeIndex(m_versionList, m_pdfVersion);
    m_jpegQuality = m_qualityList->currentText().toStdU16String();
    m_alternateEmfRendering = m_alternateBox->isChecked() ? 1 : 0;
}

bool CPagePdfAdvanced::OnOK()
{
    // A page that was not opened has unfilled lists and nothing to store, so its members stand.
    if (!IsOpened())
        return true;
    StoreControls();
    if (ParseJpegQuality(m_jpegQuality) < 0)
        return Refuse(u"Please enter an integer between 0 and 100.", m_qualityList);
    return true;
}
