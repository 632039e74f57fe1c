#pragma once

#include "topics/TopicChoice.h"

#include <QDialog>
#include <QVector>
#include <optional>

class QToolBar;
class QToolButton;
class TMastData;
class TopicTree;

// The topic selection window: a small modal window with its own topic tree
// and tree tool bar, for choosing one topic.
class Tfrmselectnode : public QDialog {
    Q_OBJECT
public:
    enum Result { Ok = 1, Cancel = 2 };

    Tfrmselectnode(TMastData* data, QWidget* parent = nullptr);

    // Shows the window modally (through the dialogs seam) and returns the
    // chosen topic, or nothing when the user cancelled.
    std::optional<TopicChoice> choose();

    TopicTree* topics() const { return m_topics; }
    // The choice behind the last OK.
    std::optional<TopicChoice> chosen() const { return m_chosen; }
    int currentLevel() const;

    void SpeedButton2Click(); // "选定"
    void SpeedButton3Click(); // "取消"
    void TreeView1Click();    // the tree's own click
    void SpeedButton16Click();

    void reject() override; // closing by the frame also cancels

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMastData* m_data;
    TopicTree* m_topics;
    QToolBar* ToolBar2;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    std::optional<TopicChoice> m_chosen;
};

extern Tfrmselectnode* frmselectnode;
