/*
 * Installs the shared hint window and sets the application font to 8 points.
 */
#include "gui/widgets/program_look.h"

#include "gui/widgets/unthint.h"

#include <QApplication>

void setUpProgramLook(QApplication& app)
{
    installAppHintWindow(app);
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
}
