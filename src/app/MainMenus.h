#pragma once

#include <QList>
#include <QObject>

class QAction;
class TMainForm;

// Builds the main window's tool bars, menus and status bar into the window's
// public fields, and keeps the "视窗排列" menu's list of document windows
// current. The commands behind the items are wired by the main window.
class MainMenus : public QObject {
    Q_OBJECT
public:
    explicit MainMenus(TMainForm* form);

private:
    void buildToolBars();
    void buildEditToolBar();
    void buildMenus();
    void buildStatusBar();
    void fillWindowMenu();
    // Stacked windows fill the width one above the other; side by side they
    // share the width.
    void tile(bool horizontal);

    TMainForm* m_form;
    QList<QAction*> m_windowActions;
    QAction* m_windowListSeparator = nullptr;
};
