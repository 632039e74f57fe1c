#pragma once

#include <QDialog>

class QAction;
class QLineEdit;
class QMenu;
class QSlider;
class QPushButton;
class QTextEdit;
class QToolButton;
class TMastData;
class Tfrmselectnode;

// The quick capture window: a small window that floats above every other
// window, can be made translucent, and files a title and a pasted body as a
// new document under a topic with one button. It is created once and only
// hidden when closed, so its texts, size and transparency last for the run.
class Tfrmget : public QDialog {
    Q_OBJECT
public:
    Tfrmget(TMastData* data, Tfrmselectnode* selector, QWidget* parent = nullptr);

    QLineEdit* Edit1;
    QTextEdit* Memo1;
    QTextEdit* RichEdit2; // hidden
    QPushButton* BitBtn4;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QSlider* TrackBar1;
    QMenu* PopupMenu1; // body
    QMenu* PopupMenu2; // title
    QAction* N1;
    QAction* N2;
    QAction* N8;
    QAction* N3;
    QAction* N4;
    QAction* N6;

    // 0 (transparent) to 255 (opaque), set by the slider.
    int blendValue() const { return m_blend; }

    void BitBtn4Click(); // "收集"
    void FormActivate();
    void FormClose();
    void SpeedButton1Click(); // large size
    void SpeedButton2Click(); // small size
    void TrackBar1Change();
    void N1Click(); // body: copy
    void N2Click(); // body: paste
    void N8Click(); // body: clear
    void N3Click(); // title: copy
    void N4Click(); // title: paste
    void N6Click(); // title: clear

    // Closing only hides the window.
    void done(int result) override;

signals:
    // The window was closed; the main window comes back maximized.
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void setOuterSize(int width, int height, int titleWidth);

    TMastData* m_data;
    Tfrmselectnode* m_selector;
    int m_blend = 255;
    bool m_open = false; // shown and not yet closed
};

extern Tfrmget* frmget;
