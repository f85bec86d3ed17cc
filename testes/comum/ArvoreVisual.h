#pragma once

// Procura um item pelo objectName na árvore visual de uma tela (os itens de um
// Loader não são filhos QObject dele, por isso findChild não serve).
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

inline QQuickItem* acharEm(QQuickItem* item, const QString& nome) {
    if (!item)
        return nullptr;
    if (item->objectName() == nome)
        return item;
    for (QQuickItem* filho : item->childItems())
        if (QQuickItem* achado = acharEm(filho, nome))
            return achado;
    return nullptr;
}

inline QQuickItem* achar(QQuickWindow* janela, const QString& nome) {
    return janela ? acharEm(janela->contentItem(), nome) : nullptr;
}
