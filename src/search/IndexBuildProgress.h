#pragma once

class Connection;
class QWidget;

// Builds the library's keyword index in batches under a progress window
// ("正在建立检索索引"). The user may stop it at any time; what is built stays,
// and the next build goes on from there. Returns true once it is complete.
bool buildIndexWithProgress(QWidget* parent, Connection& conn);
