#pragma once

#include "annotations/Bookmark.h"

#include <QWidget>
#include <optional>

class QListWidget;
class QToolButton;

// The jump window "跳转选择窗": the bookmarks of this run, in the order they
// were made. It is modeless and only ever hidden, so its list and selection
// last for the whole run.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    QToolButton* SpeedButton1 = nullptr; // "选定"
    QToolButton* SpeedButton2 = nullptr; // "返回"
    QListWidget* ListBox1 = nullptr;

    // Appends a bookmark at the end of the list and selects it.
    void addBookmark(const Bookmark& bookmark);
    std::optional<Bookmark> selectedBookmark() const;
    // Selects the entry at `index`; false when there is none.
    bool selectIndex(int index);
    int count() const;

    // "选定" and a double click: with an entry selected, hides the window and
    // hands the bookmark on; with none, nothing happens.
    void SpeedButton1Click();
    // "返回": hides the window.
    void SpeedButton2Click();

signals:
    void chosen(const Bookmark& bookmark);
};

// The jump window of the running program.
extern TForm3* Form3;
