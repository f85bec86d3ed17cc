// O gravador sob quem o observa pelos sinais, que rodam dentro da chamada que
// emite: uma atualização da lista feita de dentro de um aviso não apaga a
// gravação recém-parada; o reparo roda na conclusão e deixa de fora, pelo id,
// toda gravação parada que ainda espera a vez de ser guardada ou descartada.

#include "FilaPresa.h"
#include "GravadorDeTeste.h"
#include "tarefas/FilaSerial.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTest>

namespace {

QStringList arquivos(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files, QDir::Name);
}

// Uma gravação interrompida por uma queda: registro sem fim e um bloco de áudio.
DadosDaGravacao interrompida(const GravadorDeTeste& t) {
    DadosDaGravacao d;
    d.id = QUuid::createUuid();
    d.inicio = t.agora.addSecs(-600);
    const Guarda guarda(t.pasta);
    guarda.salvar(d, t.cofre);
    auto escrita = guarda.escrita(d.id, t.cofre);
    escrita->acrescentar(QByteArray("áudio de antes da queda"));
    escrita->fechar();
    return d;
}

bool listada(const Gravador& g, const QUuid& id) {
    return std::any_of(g.gravacoes().cbegin(), g.gravacoes().cend(),
                       [&](const Gravacao& x) { return x.dados.id == id; });
}

} // namespace

class TesteGravadorObservado : public QObject {
    Q_OBJECT

private slots:
    // Uma tela que recarrega a lista a cada aviso do gravador; a gravação
    // parada logo depois de começar (só o cabeçalho no disco) fica guardada.
    void atualizarDentroDoAviso_data() {
        QTest::addColumn<QString>("sinal");
        QTest::addColumn<bool>("descartar");
        for (const char* sinal : {"estadoMudou", "atualMudou", "situacaoMudou", "alertaMudou"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, parar").arg(QLatin1String(sinal))))
                << QString::fromLatin1(sinal) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, descartar").arg(QLatin1String(sinal))))
                << QString::fromLatin1(sinal) << true;
        }
    }
    void atualizarDentroDoAviso() {
        QFETCH(QString, sinal);
        QFETCH(bool, descartar);
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        int recarregadas = 0;
        const auto recarregar = [&] {
            ++recarregadas;
            g.recarregar();
        };
        if (sinal == "estadoMudou")
            connect(&g, &Gravador::estadoMudou, this, recarregar);
        else if (sinal == "atualMudou")
            connect(&g, &Gravador::atualMudou, this, recarregar);
        else if (sinal == "situacaoMudou")
            connect(&g, &Gravador::situacaoMudou, this, recarregar);
        else
            connect(&g, &Gravador::alertaMudou, this, recarregar);

        t.configComputador.lancaAoIniciar = sinal == "alertaMudou"; // o alerta muda no início que falha
        if (sinal == "alertaMudou") {
            QCoro::waitFor(g.gravar());
            QVERIFY(g.alerta());
            t.configComputador.lancaAoIniciar = false;
        }
        QCoro::waitFor(g.gravar(QStringLiteral("Zoom")));
        QVERIFY(g.gravando());
        const QUuid id = *g.idAtual();
        if (descartar)
            g.descartar();
        else
            g.parar();
        QVERIFY(recarregadas > 0);
        QCoro::waitFor(g.guardado());

        if (descartar) {
            QVERIFY2(arquivos(t.pasta).isEmpty(), qPrintable(arquivos(t.pasta).join(", ")));
            QVERIFY(g.gravacoes().isEmpty());
            QCOMPARE(guardadas, 0);
        } else {
            QCOMPARE(arquivos(t.pasta),
                     QStringList({Guarda::textoDoId(id) + ".audio", Guarda::textoDoId(id) + ".dados"}));
            QCOMPARE(g.gravacoes().size(), 1);
            QCOMPARE(g.gravacoes().first().dados.id, id);
            QVERIFY(g.gravacoes().first().dados.fim);
            QCOMPARE(guardadas, 1);
            QVERIFY(!g.alerta() || g.alerta()->caso() != Alerta::Caso::falha);
        }
    }

    // Os avisos do início saem com tudo pronto: quem para a gravação de
    // dentro do aviso não deixa o relógio rodando nem o início pela metade.
    void pararDentroDoAvisoDeInicio() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        bool viuGravando = false;
        connect(&g, &Gravador::estadoMudou, this, [&] {
            if (g.gravando()) {
                viuGravando = true;
                QVERIFY(g.ponteiro().isActive());
                QVERIFY(!g.partindo());
                g.parar();
            }
        });
        QCoro::waitFor(g.gravar());
        QVERIFY(viuGravando);
        QVERIFY(!g.gravando());
        QVERIFY(!g.partindo());
        QVERIFY(!g.ponteiro().isActive());
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
    }

    // O alerta de um início que falha (ou sem permissão) sai com o início já
    // encerrado: quem tenta de novo de dentro do aviso não é ignorado.
    void alertaDoInicioQueFalha() {
        for (const bool semPermissao : {false, true}) {
            GravadorDeTeste t;
            auto& g = *t.gravador;
            t.configComputador.lancaAoIniciar = !semPermissao;
            t.permitir = !semPermissao;
            QList<bool> partindoNoAviso;
            connect(&g, &Gravador::alertaMudou, this, [&] {
                if (g.alerta()) {
                    partindoNoAviso << g.partindo();
                }
            });
            QCoro::waitFor(g.gravar());
            QVERIFY(g.alerta());
            QCOMPARE(partindoNoAviso, QList<bool>{false});
        }
    }

    // A conclusão de uma gravação repara as interrompidas: elas aparecem
    // (e vão para o envio) já nessa conclusão.
    void conclusaoRepara() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        const QUuid id = *g.idAtual();
        const auto caida = interrompida(t);
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 2);
        QVERIFY(listada(g, id));
        QVERIFY(listada(g, caida.id));
        const auto reparada = Guarda(t.pasta).ler(caida.id, t.cofre);
        QVERIFY(reparada && reparada->fim);
    }

    // Com a fila da guarda ocupada, uma atualização repara as interrompidas
    // mas não mexe nas paradas que esperam a vez; todas ficam guardadas. (Uma
    // partida espera a fila, que grava o primeiro registro; por isso uma de cada vez.)
    void reparoDeixaDeForaAsQueEsperam() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        QCoro::waitFor(g.gravar());
        const QUuid parada = *g.idAtual();
        DadosDaGravacao caida;
        {
            FilaPresa fila;
            g.parar();
            g.recarregar();
            caida = interrompida(t);
            g.recarregar();
            // A interrompida já foi reparada; a que espera, não.
            QVERIFY(listada(g, caida.id));
            QVERIFY(!listada(g, parada));
            QVERIFY(QFile::exists(Guarda(t.pasta).audio(parada)));
            QVERIFY(!Guarda(t.pasta).ler(parada, t.cofre)->fim);
        }
        QCoro::waitFor(g.guardado());
        QCOMPARE(guardadas, 1);
        QVERIFY(listada(g, parada));

        QCoro::waitFor(g.gravar());
        const QUuid descartada = *g.idAtual();
        {
            FilaPresa fila;
            g.descartar();
            g.recarregar();
            QVERIFY(!listada(g, descartada));
            QVERIFY(QFile::exists(Guarda(t.pasta).dados(descartada)));
        }
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 2);
        QVERIFY(!QFile::exists(Guarda(t.pasta).dados(descartada)));
        QVERIFY(!QFile::exists(Guarda(t.pasta).audio(descartada)));
    }
};

QTEST_GUILESS_MAIN(TesteGravadorObservado)
#include "teste_gravador_observado.moc"
