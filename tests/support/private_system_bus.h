#pragma once

#include "support/temp_dir.h"

#include <QByteArray>
#include <QProcess>

#include <string>
#include <vector>

// A private dbus-daemon that stands for the system bus, with our stand-in
// for systemd's manager (support/systemd_stand_in.py) on it holding the
// given units. DBUS_SYSTEM_BUS_ADDRESS points at it while the object lives.
class PrivateSystemBus {
public:
    // `unitsJson`: a JSON list of units as the stand-in reads them. Without
    // a manager the bus runs alone.
    explicit PrivateSystemBus(const std::string& unitsJson, bool withManager = true);
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    const std::string& address() const { return address_; }

    // Adds a unit or changes fields of one (a JSON object with "name").
    void setUnit(const std::string& json);
    // The manager calls received so far, such as "StartUnit ssh.service replace".
    std::vector<std::string> calls();
    void clearCalls();
    // Makes a manager method ("ListUnits", "Get") never answer.
    void hang(const std::string& method);

private:
    void control(const char* method, const QVariantList& arguments, QVariantList* results = nullptr);

    TempDir dir_;
    QProcess daemon_;
    QProcess standIn_;
    std::string address_;
    QByteArray previousAddress_;
    bool hadAddress_ = false;
};

// A JSON list of `count` plain services named prefix0000.service and on,
// half of them running; every third one is installed but not loaded.
std::string manyUnitsJson(int count, const std::string& prefix = "unit");
