// O corpo multipart do envio montado em volta do áudio aberto pela guarda, sem
// copiá-lo, dá os mesmos bytes que o montado à parte.
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"
#include "portal/Formulario.h"

#include <QTemporaryDir>
#include <QtTest>

class TesteCorpoDoEnvio : public QObject {
    Q_OBJECT

private slots:
    void noLugarIgualAoMontadoAParte() {
        QTemporaryDir pasta;
        const Guarda guarda(pasta.filePath("Gravacoes"));
        const Cofre cofre(QByteArray(32, '\x33'));
        const QUuid id = QUuid::createUuid();
        {
            auto escrita = guarda.escrita(id, cofre);
            QVERIFY(escrita->acrescentar("ftyp-inicio"));
            QVERIFY(escrita->acrescentar(QByteArray(70000, 'a')));
            escrita->fechar();
        }
        const QByteArray audio = "ftyp-inicio" + QByteArray(70000, 'a');
        const QList<std::pair<QString, QString>> campos = {
            {"origem", "mac"}, {"inicio", "2025-03-14T09:00:00.000Z"}, {"fim", "2025-03-14T10:00:00.000Z"}};
        const Formulario formulario(QStringLiteral("tavelo-FRONTEIRA"));
        const QByteArray esperado =
            "--tavelo-FRONTEIRA\r\nContent-Disposition: form-data; name=\"origem\"\r\n\r\nmac\r\n"
            "--tavelo-FRONTEIRA\r\nContent-Disposition: form-data; name=\"inicio\"\r\n\r\n2025-03-14T09:00:00.000Z\r\n"
            "--tavelo-FRONTEIRA\r\nContent-Disposition: form-data; name=\"fim\"\r\n\r\n2025-03-14T10:00:00.000Z\r\n"
            "--tavelo-FRONTEIRA\r\nContent-Disposition: form-data; name=\"file\"; filename=\"gravacao.m4a\"\r\n"
            "Content-Type: audio/mp4\r\n\r\n"
            + audio + "\r\n--tavelo-FRONTEIRA--\r\n";

        // À parte: um áudio ainda usado por quem chama fica intacto.
        QCOMPARE(formulario.corpo(campos, audio), esperado);
        QCOMPARE(audio.size(), 70011);

        // No lugar: o buffer do áudio aberto vira o corpo.
        QByteArray aberto = guarda.abrir(id, cofre);
        const char* dadosDoAudio = aberto.constData();
        const QByteArray corpo = formulario.corpo(campos, std::move(aberto));
        QCOMPARE(corpo, esperado);
        const qsizetype cabeca = esperado.size() - audio.size() - QByteArray("\r\n--tavelo-FRONTEIRA--\r\n").size();
        QCOMPARE(static_cast<const void*>(corpo.constData() + cabeca), static_cast<const void*>(dadosDoAudio));
    }
};

QTEST_GUILESS_MAIN(TesteCorpoDoEnvio)
#include "teste_corpo_do_envio.moc"
