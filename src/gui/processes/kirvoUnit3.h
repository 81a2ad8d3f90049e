#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TForm3;
}
class TggProcessViewer;

// "Choose Process": lists the running processes and returns the name of the
// one picked. Created once at start; keeps its label between uses and lists
// the processes afresh each time it is shown.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner = nullptr);
    ~TForm3() override;

    // The process name confirmed with OK; emptied by Cancel; kept when the
    // window is closed otherwise.
    std::string ChosenProcess;

    TggProcessViewer* processViewer() const;

    // Lists the processes again, the selection staying on its process; an
    // error is shown and the dialog opens with what the grid shows then.
    void FormShow();

    void ggProcessViewer1Click();
    // F5 and Refresh raise what the refresh raises; the connected handlers
    // show it and the dialog stays open.
    void ggProcessViewer1KeyUp(int key);
    void dxButton3Click(); // Refresh
    void dxButton1Click(); // OK
    void dxButton2Click(); // Cancel

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TForm3> ui;
    std::string label1Text_;
};
