#pragma once

#include "core/settings/settings_table.h"

class QCheckBox;
class QLineEdit;
namespace Ui {
class TForm1;
}

// The one table of which control holds which setting. The configuration
// store, the executor's filter and mail values and the tests all read the
// window's settings through it.
class SettingsControls : public SettingsHost {
public:
    explicit SettingsControls(Ui::TForm1& ui)
        : ui_(ui)
    {
    }

    bool flag(Flag which) const override;
    void setFlag(Flag which, bool value) override;
    std::string text(Text which) const override;
    void setText(Text which, const std::string& value) override;
    std::vector<std::string> list(List which) const override;
    void setList(List which, const std::vector<std::string>& items) override;

    QCheckBox* box(Flag which) const;
    QLineEdit* edit(Text which) const;

private:
    Ui::TForm1& ui_;
};
