#pragma once

#include <QMessageBox>

namespace quorvane {

// A message box of this window: wide enough for its caption, opened clear of the buttons.
class StationBox : public QMessageBox
{
public:
    explicit StationBox(QWidget *window);

    // Fits the box to its caption and text, then moves it clear of the buttons; for a box on
    // screen whose text has changed.
    void refit();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fit();

    QWidget *m_window;
};

} // namespace quorvane
