#pragma once

#include <QDialog>

// The about box: a fixed-size dialog with a picture in a lowered panel.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};
