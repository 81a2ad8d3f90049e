#pragma once

class QApplication;

// The program's look, shared by the program and the tests that measure its
// window: the hint window for every hint and the font every control uses
// unless its own style says otherwise.
void setUpProgramLook(QApplication& app);
