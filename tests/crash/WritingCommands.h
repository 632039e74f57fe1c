#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TMastData;

// The writing commands the crash and I/O-error tests drive, each as the
// program runs it against the standing datasets, and what the tests compare.
namespace writing_commands {

// A library at `path` to start from: topics 历史 > 明代 > 万历 and 文学,
// five documents whose bodies are about `bodyBytes` long, four links.
void seedLibrary(const QString& path, int bodyBytes);

QStringList names();

// Opens the datasets and runs one command. Throws StoreError when the engine
// refuses or fails.
void run(TMastData& data, const QString& name, int bodyBytes);

// Every row of the five tables, in a form to compare libraries by.
QByteArray contents(const QString& path);

// The library after the topic-add command lost its topic row but kept its
// counter step: the ordering number is used up all the same.
bool isCounterStepOnly(const QByteArray& before, const QByteArray& now);

} // namespace writing_commands
