#!/usr/bin/python3
"""A stand-in for systemd's service manager on a private bus.

It owns org.freedesktop.systemd1 and answers the parts of the manager's
interface that the program uses: ListUnits, ListUnitFiles, LoadUnit,
StartUnit and the properties of the manager and its units. The units come
from a JSON file (a list of objects, see UNIT_DEFAULTS); tests change them
while it runs through the org.kirvo.StandIn interface and read back which
calls the manager received.

A start moves a unit through "activating" to "active" (or to "failed"),
driven by the GLib main loop: the job waits `queue_ms` before the unit leaves
"inactive", then `start_ms` more before it ends. `start` chooses the end:
"succeed", "fail" (Result "exit-code" with ExecMainStatus `exit_status`),
"hang" (stays activating) or "refuse" (the call fails with `refuse_error`
and `refuse_message`, as polkit's answer does).

Usage: systemd_stand_in.py UNITS.json   (prints "ready" once the name is owned)
"""

import json
import os
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

BUS_NAME = "org.freedesktop.systemd1"
ROOT = "/org/freedesktop/systemd1"
MANAGER = "org.freedesktop.systemd1.Manager"
UNIT = "org.freedesktop.systemd1.Unit"
SERVICE = "org.freedesktop.systemd1.Service"
PROPERTIES = "org.freedesktop.DBus.Properties"
CONTROL = "org.kirvo.StandIn"

UNIT_DEFAULTS = {
    "name": "",
    "description": "",
    "load": "loaded",  # LoadState
    "active": "inactive",  # ActiveState
    "sub": "dead",
    "freezer": "running",  # FreezerState
    "file_state": "disabled",  # UnitFileState, also what ListUnitFiles says
    "failure_action": "none",
    "exec": [],  # argv of the first ExecStart; empty for none
    "user": "",
    "can_stop": True,
    "can_freeze": False,
    "listed": True,  # loaded, so ListUnits returns it
    "has_file": True,  # ListUnitFiles returns it
    "aliases": [],  # further names of the unit, as ListUnitFiles gives them
    "start": "succeed",
    "queue_ms": 0,
    "start_ms": 100,
    "exit_status": 1,
    "refuse_error": "org.freedesktop.DBus.Error.AccessDenied",
    "refuse_message": "Access denied",
    "result": "success",  # Result of the latest run
}


def escape(name):
    """systemd's object path label: every byte outside [A-Za-z0-9] as _xx."""
    out = []
    for ch in name.encode():
        c = chr(ch)
        out.append(c if c.isalnum() and ch < 128 else "_%02x" % ch)
    return "".join(out)


def unit_path(name):
    return ROOT + "/unit/" + escape(name)


class Unit(dbus.service.Object):
    def __init__(self, manager, spec):
        self.manager = manager
        self.data = dict(UNIT_DEFAULTS)
        self.data.update(spec)
        self.name = self.data["name"]
        self.path = unit_path(self.name)
        self.job = None
        super().__init__(manager.bus, self.path)

    def unit_properties(self):
        d = self.data
        job = self.job
        return {
            "Id": d["name"],
            "Names": dbus.Array([d["name"]] + d["aliases"], signature="s"),
            "Description": d["description"],
            "LoadState": d["load"],
            "ActiveState": d["active"],
            "SubState": d["sub"],
            "FreezerState": d["freezer"],
            "UnitFileState": d["file_state"] if d["load"] != "not-found" else "",
            "FailureAction": d["failure_action"],
            "CanStop": dbus.Boolean(d["can_stop"]),
            "CanFreeze": dbus.Boolean(d["can_freeze"]),
            "Job": dbus.Struct(
                (dbus.UInt32(job.id if job else 0), dbus.ObjectPath(job.path if job else "/")), signature="uo"
            ),
        }

    def service_properties(self):
        d = self.data
        execs = []
        if d["exec"]:
            zero = dbus.UInt64(0)
            execs.append(
                dbus.Struct(
                    (d["exec"][0], dbus.Array(d["exec"], signature="s"), dbus.Boolean(False),
                     zero, zero, zero, zero, dbus.UInt32(0), dbus.Int32(0), dbus.Int32(0)),
                    signature="sasbttttuii",
                )
            )
        return {
            "ExecStart": dbus.Array(execs, signature="(sasbttttuii)"),
            "User": d["user"],
            "Type": "simple",
            "Result": d["result"],
            "ExecMainCode": dbus.Int32(1 if d["result"] == "exit-code" else 0),
            "ExecMainStatus": dbus.Int32(d["exit_status"] if d["result"] == "exit-code" else 0),
        }

    def interface_properties(self, interface):
        if interface == UNIT:
            return self.unit_properties()
        if interface == SERVICE and self.name.endswith(".service"):
            return self.service_properties()
        raise dbus.exceptions.DBusException(
            "Unknown interface " + interface, name="org.freedesktop.DBus.Error.UnknownInterface"
        )

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        self.manager.record("Get " + self.name + " " + prop)
        props = self.interface_properties(interface)
        if prop not in props:
            raise dbus.exceptions.DBusException(
                "Unknown property " + prop, name="org.freedesktop.DBus.Error.UnknownProperty"
            )
        return props[prop]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        self.manager.record("GetAll " + self.name + " " + interface)
        return self.interface_properties(interface)


class Job:
    """A start job; the unit's Job property names it while it runs."""

    def __init__(self, number):
        self.id = number
        self.path = ROOT + "/job/" + str(number)


class Manager(dbus.service.Object):
    def __init__(self, connection, specs):
        self.bus = connection
        super().__init__(connection, ROOT)
        self.units = {}
        self.calls = []
        self.next_job = 1
        self.hang = set()  # methods that never answer
        for spec in specs:
            self.add_unit(spec)

    def record(self, call):
        self.calls.append(call)

    def add_unit(self, spec):
        name = spec["name"]
        if name in self.units:
            self.units[name].data.update(spec)
            return
        unit = Unit(self, spec)
        self.units[name] = unit

    def find(self, name):
        if name in self.units:
            return self.units[name]
        for unit in self.units.values():
            if name in unit.data["aliases"]:
                return unit
        return None

    def check_name(self, name):
        if "." not in name or name.startswith(".") or name.endswith("@.service") or "/" in name:
            raise dbus.exceptions.DBusException(
                "Unit name %s is not valid." % name, name="org.freedesktop.DBus.Error.InvalidArgs"
            )

    def maybe_hang(self, method, reply):
        """Answers, unless the test told this method to stay silent."""
        if method in self.hang:
            return
        reply()

    @dbus.service.method(MANAGER, out_signature="a(ssssssouso)", async_callbacks=("ok", "err"))
    def ListUnits(self, ok, err):
        self.record("ListUnits")
        rows = []
        for unit in self.units.values():
            d = unit.data
            if not d["listed"]:
                continue
            job = unit.job
            rows.append(
                dbus.Struct(
                    (d["name"], d["description"], d["load"], d["active"], d["sub"], "",
                     dbus.ObjectPath(unit.path), dbus.UInt32(job.id if job else 0),
                     "start" if job else "", dbus.ObjectPath(job.path if job else "/")),
                    signature="ssssssouso",
                )
            )
        self.maybe_hang("ListUnits", lambda: ok(dbus.Array(rows, signature="(ssssssouso)")))

    @dbus.service.method(MANAGER, out_signature="a(ss)")
    def ListUnitFiles(self):
        self.record("ListUnitFiles")
        rows = []
        for unit in self.units.values():
            d = unit.data
            if not d["has_file"]:
                continue
            rows.append(dbus.Struct(("/lib/systemd/system/" + d["name"], d["file_state"]), signature="ss"))
            for alias in d["aliases"]:
                rows.append(dbus.Struct(("/etc/systemd/system/" + alias, "alias"), signature="ss"))
        return dbus.Array(rows, signature="(ss)")

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def LoadUnit(self, name):
        self.record("LoadUnit " + name)
        self.check_name(name)
        unit = self.find(name)
        if unit is None:
            # systemd answers every valid name with a unit object.
            unit = Unit(self, {"name": name, "load": "not-found", "listed": False, "has_file": False})
            self.units[name] = unit
        return dbus.ObjectPath(unit.path)

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def StartUnit(self, name, mode):
        self.record("StartUnit " + name + " " + mode)
        self.check_name(name)
        unit = self.find(name)
        if unit is None or unit.data["load"] == "not-found":
            raise dbus.exceptions.DBusException(
                "Unit %s not found." % name, name="org.freedesktop.systemd1.NoSuchUnit"
            )
        d = unit.data
        if d["load"] == "masked":
            raise dbus.exceptions.DBusException(
                "Unit %s is masked." % name, name="org.freedesktop.systemd1.UnitMasked"
            )
        if d["start"] == "refuse":
            raise dbus.exceptions.DBusException(d["refuse_message"], name=d["refuse_error"])
        if unit.job is not None:
            return dbus.ObjectPath(unit.job.path)
        if d["active"] in ("active", "reloading"):
            # Nothing to do: systemd still returns a job, which ends at once.
            job = Job(self.next_job)
            self.next_job += 1
            return dbus.ObjectPath(job.path)
        job = Job(self.next_job)
        self.next_job += 1
        unit.job = job
        d["listed"] = True
        GLib.timeout_add(d["queue_ms"], self.begin_start, unit)
        return dbus.ObjectPath(job.path)

    def begin_start(self, unit):
        d = unit.data
        d["active"], d["sub"] = "activating", "start"
        if d["start"] != "hang":
            GLib.timeout_add(d["start_ms"], self.end_start, unit)
        return False

    def end_start(self, unit):
        d = unit.data
        if d["start"] == "fail":
            d["active"], d["sub"], d["result"] = "failed", "failed", "exit-code"
        else:
            d["active"], d["sub"], d["result"] = "active", "running", "success"
        unit.job = None
        return False

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", async_callbacks=("ok", "err"))
    def Get(self, interface, prop, ok, err):
        self.record("Get manager " + prop)
        if interface != MANAGER or prop != "Version":
            err(dbus.exceptions.DBusException(
                "Unknown property " + prop, name="org.freedesktop.DBus.Error.UnknownProperty"
            ))
            return
        self.maybe_hang("Get", lambda: ok(dbus.String("stand-in", variant_level=1)))

    # --- control interface for the tests ---

    @dbus.service.method(CONTROL, in_signature="s")
    def SetUnit(self, spec_json):
        """Adds a unit or changes fields of one: a JSON object with "name"."""
        self.add_unit(json.loads(spec_json))

    @dbus.service.method(CONTROL, out_signature="as")
    def Calls(self):
        return dbus.Array(self.calls, signature="s")

    @dbus.service.method(CONTROL)
    def ClearCalls(self):
        self.calls = []

    @dbus.service.method(CONTROL, in_signature="s")
    def Hang(self, method):
        """Makes a method of the manager never answer."""
        self.hang.add(method)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    with open(sys.argv[1], encoding="utf-8") as f:
        specs = json.load(f)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    manager = Manager(bus, specs)
    name = dbus.service.BusName(BUS_NAME, bus)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    loop.run()
    del name, manager


if __name__ == "__main__":
    main()
