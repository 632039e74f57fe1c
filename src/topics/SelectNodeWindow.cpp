#include "topics/SelectNodeWindow.h"

#include "topics/TopicTree.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"
#include "ui/ToolButtons.h"

#include <QCoreApplication>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

Tfrmselectnode* frmselectnode = nullptr;

Tfrmselectnode::Tfrmselectnode(TMastData* dataModule, QWidget* parent)
    : QDialog(parent), m_data(dataModule) {
    setObjectName("frmselectnode");
    setWindowTitle(tr("专题选择窗"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName("ToolBar2");
    auto button = [this](const char* name, const QString& caption) {
        return addToolButton(ToolBar2, name, QIcon(), caption, QString());
    };
    SpeedButton2 = button("SpeedButton2", tr("选定"));
    SpeedButton3 = button("SpeedButton3", tr("取消"));
    connect(SpeedButton2, &QToolButton::clicked, this, &Tfrmselectnode::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &Tfrmselectnode::SpeedButton3Click);
    layout->addWidget(ToolBar2);

    TopicTree::Options options;
    options.fontPixels = 13;
    options.showPictures = false;
    options.enablesBookmarkOnRebuild = false;
    options.locateButtonName = "btbiaodw2";
    options.locateButtonCaption = "btbiaodw2定位";
    m_topics = new TopicTree(dataModule, options, this);
    m_topics->toolBar()->setStyleSheet(QStringLiteral("QToolBar#ToolBar1 { background: silver; }"));
    layout->addWidget(m_topics, 1);

    resize(283, 378);
    frmselectnode = this;
}

int Tfrmselectnode::currentLevel() const {
    return m_topics->currentLevel();
}

void Tfrmselectnode::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Every showing starts from a freshly rebuilt, collapsed tree.
    SpeedButton16Click();
    m_topics->forgetExpansion();
}

void Tfrmselectnode::SpeedButton16Click() {
    runCommand(this, [this] { m_topics->rebuild(); });
}

void Tfrmselectnode::TreeView1Click() {
    m_topics->TreeView1Click();
}

void Tfrmselectnode::SpeedButton2Click() {
    // A name still being typed is taken first, as Enter would take it.
    m_topics->commitOpenEditor();
    QTreeWidgetItem* node = m_topics->selectedNode();
    if (!node) {
        done(Cancel);
        return;
    }
    // A node without a stored row (a name refused or not yet accepted) is no
    // topic a document can be filed under.
    for (const int id : TopicTree::pathOf(node)) {
        if (id < 0) {
            Dialogs::current().message(
                this, QCoreApplication::applicationName(),
                tr("所选专题尚未保存，不能选定。请先为它命名，或选择其他专题。"));
            return;
        }
    }
    // A node chosen with the keyboard has not been located yet: locate it
    // now, so the datasets and the level always describe the chosen topic.
    if (!runCommandWithMessage(this, tr("出错信息：点击专题窗出错。操作被中止"),
                               [this] { m_topics->locate(); })) {
        done(Cancel);
        return;
    }
    m_chosen =
        TopicChoice{TopicTree::topicIdOf(node), TopicTree::pathOf(node), m_topics->currentLevel()};
    done(Ok);
}

void Tfrmselectnode::SpeedButton3Click() {
    done(Cancel);
}

void Tfrmselectnode::reject() {
    done(Cancel);
}

std::optional<TopicChoice> Tfrmselectnode::choose() {
    m_chosen.reset();
    const int result = Dialogs::current().execModal(this);
    if (result != Ok) return std::nullopt;
    return m_chosen;
}
