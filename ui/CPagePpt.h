#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DialogItems.h"

#include <QString>

#include <functional>
#include <optional>

class CColorStatic;
class CSpinButton;
class QCheckBox;
class QLineEdit;

// "PPT Options": orientation, how slides advance (by click, after some seconds, or both)
// and the slide background colour.
class CPagePpt : public CStandAloneCapablePropertyPage {
public:
    explicit CPagePpt(QWidget* parent = nullptr);

    void ExchangeSettings(PptOptions& block, bool save);
    bool DoDataExchange(bool save) override;
    bool OnInitDialog() override;
    void OnChangeColor();

    static constexpr int kMinSeconds = 1;
    static constexpr int kMaxSeconds = 10000;

    int m_show = 0;
    int m_orientation = -1;
    int m_mouseClick = 0;
    int m_autoAfter = 0;
    int m_time = 1;

    CColorStatic* GetSwatch() const { return m_swatch; }

    // The colour question: the initial colour in, the chosen one out (nothing on Cancel).
    // Tests install an answer; by default the standard colour dialog asks.
    using ColorChooser = std::function<std::optional<int>(int initial, QWidget* owner)>;
    static void SetColorChooser(ColorChooser chooser);

private:
    void EnableSeconds();

    QCheckBox* m_showBox;
    RadioGroup m_orientationGroup;
    QCheckBox* m_mouseClickBox;
    QCheckBox* m_autoAfterBox;
    QLineEdit* m_seconds;
    CSpinButton* m_spin;
    CColorStatic* m_swatch;
};
