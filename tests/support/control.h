#pragma once

#include <QString>
#include <QWidget>

// A control of a window found by its object name: tests reach a window the way
// a user does, through its controls, never through its members.
template <class T> T* Control(const QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

template <class T> T* Control(const QWidget& window, const QString& name) {
    return Control<T>(window, name.toLatin1().constData());
}
