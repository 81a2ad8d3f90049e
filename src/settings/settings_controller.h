/*
 * Adapts the main form's controls to SettingsHost. ConfigStore can then read and write settings by
 * Flag, Text and List ids without knowing widget names, and each call goes straight to the
 * matching control.
 */
#pragma once

#include "settings/config_store.h"
#include "ui/kirvoUnit1.h"

// The window's controls that hold each setting of the configuration files.
class TForm1::SettingsControls : public SettingsHost {
public:
    explicit SettingsControls(TForm1& form)
        : f(form)
    {
    }

    bool flag(Flag which) const override;
    void setFlag(Flag which, bool value) override;
    std::string text(Text which) const override;
    void setText(Text which, const std::string& value) override;
    std::vector<std::string> list(List which) const override;
    void setList(List which, const std::vector<std::string>& items) override;

private:
    QCheckBox* box(Flag which) const;
    QLineEdit* edit(Text which) const;

    // The form holds this object in a unique_ptr, so the form outlives it.
    TForm1& f;
};
