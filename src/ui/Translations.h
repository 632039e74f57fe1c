#pragma once

// The people who use Scrivara read Chinese, whatever the machine's locale:
// Qt's own texts (stock buttons, file and font dialogs, context menus) are
// loaded in Chinese too. Returns false when Qt's translations are not
// installed; the program then still runs, with Qt's stock texts in English.
bool installChineseTranslations();
