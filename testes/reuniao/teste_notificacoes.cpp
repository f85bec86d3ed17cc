// As escolhas dos avisos: leitura das preferências, a trava do aviso de gravação
// iniciada com a gravação automática ligada e a escolha guardada que volta depois.

#include "PreferenciasNaMemoria.h"
#include "reuniao/Notificacoes.h"

#include <QSignalSpy>
#include <QTest>

using Tipo = Notificacoes::Tipo;

// Registers the list type with Qt's metatype system, so QTest data rows can carry a list of
// notification types as a column value.
Q_DECLARE_METATYPE(QList<Notificacoes::Tipo>)

class TesteNotificacoes : public QObject {
    Q_OBJECT

private slots:
    void textosEChaves() {
        const QList<std::array<QString, 4>> esperado{
            {"reuniaoDetectada", "aviso.reuniaoDetectada", "Reunião detectada",
             "Pergunta se deve gravar, quando a gravação automática está desligada."},
            {"gravacaoIniciada", "aviso.gravacaoIniciada", "Gravação iniciada",
             "Avisa quando o app começa a gravar uma reunião sozinho."},
            {"gravacaoEncerrada", "aviso.gravacaoEncerrada", "Gravação encerrada",
             "Avisa quando a reunião termina e a gravação vai para o Quorvo."},
            {"envioConcluido", "aviso.envioConcluido", "Envio concluído", "Avisa quando uma gravação chega ao Quorvo."},
            {"envioComFalha", "aviso.envioComFalha", "Envio com falha", "Avisa quando o Quorvo recusa uma gravação."},
        };
        QCOMPARE(Notificacoes::todos().size(), std::size_t(5));
        for (int i = 0; i < 5; ++i) {
            const Tipo tipo = Notificacoes::todos()[std::size_t(i)];
            QCOMPARE(Notificacoes::valorBruto(tipo), esperado[i][0]);
            QCOMPARE(Notificacoes::chave(tipo), esperado[i][1]);
            QCOMPARE(Notificacoes::titulo(tipo), esperado[i][2]);
            QCOMPARE(Notificacoes::descricao(tipo), esperado[i][3]);
        }
        QCOMPARE(Notificacoes::motivoDoObrigatorio(),
                 QStringLiteral("Sempre ligado enquanto a gravação automática estiver ligada: ninguém é gravado sem aviso."));
    }

    // Each row stores at most one preference and lists the types that must come out enabled; an
    // empty key means nothing is stored.
    void leituraDasPreferencias_data() {
        QTest::addColumn<QString>("chave");
        QTest::addColumn<ValorDaPreferencia>("valor");
        QTest::addColumn<QList<Tipo>>("ligados");
        const QList<Tipo> todos{Tipo::reuniaoDetectada, Tipo::gravacaoIniciada, Tipo::gravacaoEncerrada,
                                Tipo::envioConcluido, Tipo::envioComFalha};
        // The value is never written because the key is empty, so every type keeps its default of
        // enabled.
        QTest::newRow("nada guardado") << QString() << ValorDaPreferencia(false) << todos;
        QTest::newRow("false desliga só esse")
            << "aviso.envioConcluido" << ValorDaPreferencia(false)
            << QList<Tipo>{Tipo::reuniaoDetectada, Tipo::gravacaoIniciada, Tipo::gravacaoEncerrada,
                           Tipo::envioComFalha};
        QTest::newRow("true") << "aviso.envioConcluido" << ValorDaPreferencia(true) << todos;
        // Only a stored boolean false turns a type off: the text "false" and a one-byte array are
        // not booleans, so the type still reads as enabled.
        QTest::newRow("texto conta como ligado")
            << "aviso.envioConcluido" << ValorDaPreferencia(QStringLiteral("false")) << todos;
        QTest::newRow("bytes contam como ligado")
            << "aviso.reuniaoDetectada" << ValorDaPreferencia(QByteArray("\0", 1)) << todos;
    }
    // ligado is asked with false as its second argument so the automatic-recording lock forces
    // nothing on, and the answer must then match membership in the expected list.
    void leituraDasPreferencias() {
        QFETCH(QString, chave);
        QFETCH(ValorDaPreferencia, valor);
        QFETCH(QList<Tipo>, ligados);
        PreferenciasNaMemoria preferencias;
        if (!chave.isEmpty()) {
            preferencias.definir(chave, valor);
        }
        Notificacoes n(preferencias);
        QCOMPARE(n.ligados(), ligados);
        for (const Tipo tipo : Notificacoes::todos()) {
            QCOMPARE(n.ligado(tipo, false), ligados.contains(tipo));
        }
    }

    // alternar flips the effective state, writes the result as a boolean under the type's key and
    // emits ligadosMudou once per real change; a second instance over the same preferences must
    // read the stored choices back.
    void alternarGuardaAEscolha() {
        PreferenciasNaMemoria preferencias;
        Notificacoes n(preferencias);
        QSignalSpy mudou(&n, &Notificacoes::ligadosMudou);
        // From the default of enabled, one toggle gives off, stored as a boolean false, and
        // exactly one signal.
        n.alternar(Tipo::envioComFalha, true);
        QVERIFY(!n.ligado(Tipo::envioComFalha, true));
        QCOMPARE(preferencias.booleano("aviso.envioComFalha"), std::optional(false));
        QCOMPARE(mudou.size(), 1);
        n.alternar(Tipo::envioComFalha, false);
        QVERIFY(n.ligado(Tipo::envioComFalha, false));
        QCOMPARE(preferencias.booleano("aviso.envioComFalha"), std::optional(true));
        QCOMPARE(mudou.size(), 2);
        // Uma nova instância lê o que ficou guardado.
        n.alternar(Tipo::reuniaoDetectada, false);
        Notificacoes outra(preferencias);
        QVERIFY(!outra.ligado(Tipo::reuniaoDetectada, false));
        QVERIFY(outra.ligado(Tipo::envioComFalha, false));
    }

    // Com a gravação automática ligada, o aviso de gravação iniciada não se
    // desliga; a escolha guardada volta a valer quando a automática desliga.
    void travaComGravacaoAutomatica() {
        PreferenciasNaMemoria preferencias;
        Notificacoes n(preferencias);
        // With automatic recording off, the stored false silences the notice; with it on, the same
        // notice still reads as enabled.
        n.alternar(Tipo::gravacaoIniciada, false);
        QVERIFY(!n.ligado(Tipo::gravacaoIniciada, false));
        QVERIFY(n.ligado(Tipo::gravacaoIniciada, true));
        // obrigatorio is true only for the recording-started type while automatic recording is on;
        // another type stays optional even then.
        QVERIFY(Notificacoes::obrigatorio(Tipo::gravacaoIniciada, true));
        QVERIFY(!Notificacoes::obrigatorio(Tipo::gravacaoIniciada, false));
        QVERIFY(!Notificacoes::obrigatorio(Tipo::reuniaoDetectada, true));

        QSignalSpy mudou(&n, &Notificacoes::ligadosMudou);
        // While locked, the toggle is a no-op: no signal is emitted and the stored false is left
        // in place.
        n.alternar(Tipo::gravacaoIniciada, true); // travado: nada muda
        QCOMPARE(mudou.size(), 0);
        QCOMPARE(preferencias.booleano("aviso.gravacaoIniciada"), std::optional(false));
        QVERIFY(n.ligado(Tipo::gravacaoIniciada, true));
        // Because the lock never overwrote the stored choice, reading with automatic off gives the
        // earlier off state again.
        QVERIFY(!n.ligado(Tipo::gravacaoIniciada, false)); // a escolha guardada volta

        // With automatic off the lock is gone, so the toggle flips the stored false to true.
        n.alternar(Tipo::gravacaoIniciada, false);
        QVERIFY(n.ligado(Tipo::gravacaoIniciada, false));
        QCOMPARE(preferencias.booleano("aviso.gravacaoIniciada"), std::optional(true));
    }
};

// Runs without a GUI application object, since only signals and in-memory preferences are
// exercised.
QTEST_GUILESS_MAIN(TesteNotificacoes)
#include "teste_notificacoes.moc"
