// A pasta das gravações: arquivos, permissões, listagem, reparo e exclusão.
#include "guarda/FalhaDeAutenticacao.h"
#include "guarda/FalhaDeGravacao.h"
#include "guarda/Guarda.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Arquivos selados por uma ferramenta à parte (Python `cryptography`) com a chave
// HKDF(mestra 00…1f, "cedros-arquivados", "usuária-7"): o registro traz o membro
// desconhecido "futuro"; o áudio tem os blocos "ftyp-inicio" e "moof-um-segundo".
const QByteArray chaveDeReferencia =
    QByteArray::fromHex("a43ffcc6425e495ef6fb37b8a68b2b8d9ba51241959758e6847d1c7e35b7a74c");
// Identifier the reference files were sealed for; it goes into their contexts, so they open only
// under this id.
const QUuid idDeReferencia("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
// Sealed record of the reference recording, written unchanged as its .dados file; it is checked
// only through what ler returns.
const QByteArray dadosDeReferencia = QByteArray::fromHex(
    "545643327eb451c34f591f4b000000f30303030303030303030303039dca9df3cdb6c31f680a9942a75cf82cd79f"
    "e201f0475b5f8c100bda473de147ff4c27a6ef04668239008d456aa66627aaba3973be71a9558ca081ea592e2790"
    "262675fbfc45be1706346b7159e06b319560c036cd92303e0a3aaeb8d39632824685c1ddd6341b6a5188fd178c6e"
    "a091a3b44a6111d866fd7da1dac3670bb0ea1805fd2172a31b89e3b7576f7f10bbb734e0c9528f2c610e4e2f14de"
    "01e1e1319c9ab408c0b87fac9624c02d471b9f8722ed1e35c254ab0fbefe34d41bd4f306eed66d7af68dd5ba33f9"
    "2f2ee0d102afd8be1b4cf8aeed63afbe1d4afe06c6986925e648ef53c3");
// Sealed audio of two blocks, expected to open as their plain concatenation.
const QByteArray audioDeReferencia = QByteArray::fromHex(
    "545643327eb451c34f591f4b000000270101010101010101010101014bf7b27933c0366998c9ed79fc102f42"
    "a767bbf06c85cd6fe7bea70000002b02020202020202020202020214d78ab3151d053d2bb31b5ce102d985e6"
    "fb72ffd41f6b4f232089e119df65");

// Key used by ordinary tests; outroCofre holds a different 32-byte key and models files of another
// user.
const Cofre cofre(chaveDeReferencia);
const Cofre outroCofre(QByteArray(32, 'o'));

QDateTime utc(const char* texto) {
    return QDateTime::fromString(QString::fromLatin1(texto), Qt::ISODate).toUTC();
}

// Gives empty bytes when the file cannot be opened, so a missing file reads the same as an empty
// one.
QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates, so writing over an existing file replaces its whole content.
void escrever(const QString& caminho, const QByteArray& conteudo) {
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(conteudo);
}

// Keeps only the nine permission bits so results compare directly with 0700 and 0600; a failed
// stat leaves the zeroed struct and yields 0.
mode_t permissoes(const QString& caminho) {
    struct stat st {};
    ::stat(QFile::encodeName(caminho).constData(), &st);
    return st.st_mode & 0777;
}

// Opens read-write because setting a file time here needs an open handle; used to put the audio's
// last write after or before the start.
void mudarModificacao(const QString& caminho, const QDateTime& quando) {
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(quando, QFileDevice::FileModificationTime));
}

// Start is required and end optional; a null end leaves the record unfinished, which recovery and
// listing treat as in progress.
DadosDaGravacao registro(const char* id, const char* inicio, const char* fim = nullptr) {
    DadosDaGravacao d;
    d.id = QUuid(QString::fromLatin1(id));
    d.inicio = utc(inicio);
    if (fim)
        d.fim = utc(fim);
    return d;
}

}  // namespace

// Each test gets a fresh temporary root; the recordings folder lies three levels under it and init
// does not create it, so tests also see a missing folder.
class TesteGuarda : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> raiz;
    QString pasta;

    // A new Guarda on each call, so nothing carries between calls except what is on disk.
    Guarda guarda() const { return Guarda(pasta); }
    // Áudio com os pedaços dados, selado como a gravação o sela.
    void gravarAudio(const QUuid& id, const QList<QByteArray>& pedacos, const Cofre& c = cofre) {
        // Each piece becomes one block; an empty list leaves a file with only the header, as the
        // recovery rows use.
        auto escrita = guarda().escrita(id, c);
        for (const QByteArray& p : pedacos)
            QVERIFY(escrita->acrescentar(p));
        escrita->fechar();
    }
    QStringList arquivos() const {
        // Hidden entries are included so stray temporary files would show, and names are sorted
        // for stable comparison.
        auto nomes = QDir(pasta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        return nomes;
    }

private slots:
    // Runs before each test function, so no test sees another's files.
    void init() {
        raiz = std::make_unique<QTemporaryDir>();
        QVERIFY(raiz->isValid());
        pasta = raiz->filePath("dados/Tavelo/Gravacoes");
    }

    // The default folder lies under the generic writable data location.
    void padraoFicaNaPastaDeDados() {
        QCOMPARE(Guarda::padrao().pasta(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Tavelo/Gravacoes");
    }

    // Contexts use the upper-case id without braces, then ":dados" for the record or ":" and the
    // block index in decimal; the largest 64-bit index is written in full. The audio file name
    // uses the same id form.
    void contextosENomes() {
        const QUuid id("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
        QCOMPARE(Guarda::contextoDosDados(id), QByteArray("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:dados"));
        QCOMPARE(Guarda::contextoDoBloco(id, 0), QByteArray("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:0"));
        QCOMPARE(Guarda::contextoDoBloco(id, 120), QByteArray("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:120"));
        QCOMPARE(Guarda::contextoDoBloco(id, 18446744073709551615ull),
                 QByteArray("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:18446744073709551615"));
        QCOMPARE(guarda().audio(id), pasta + "/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.audio");
    }

    // Missing parents are created and the folder ends at 0700; loosening it to 0705 and preparing
    // again puts it back to 0700.
    void prepararPastaCriaOsPaisEmSetecentos() {
        guarda().prepararPasta();
        QCOMPARE(permissoes(pasta), mode_t(0700));
        QVERIFY(QFile::setPermissions(pasta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadOther | QFileDevice::ExeOther));
        guarda().prepararPasta();
        QCOMPARE(permissoes(pasta), mode_t(0700));
    }

    // A regular file where a parent folder should be makes creation fail, and saving a record and
    // opening a writer fail the same way.
    void prepararPastaSobUmArquivoFalha() {
        escrever(raiz->filePath("dados"), "sou arquivo");
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, guarda().prepararPasta());
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, guarda().salvar(registro("{00000000-0000-0000-0000-000000000001}", "2025-01-01T00:00:00Z"), cofre));
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, guarda().escrita(QUuid::createUuid(), cofre));
    }

    // Arquivos selados por fora abrem: o formato não derivou.
    void abreArquivosSeladosAParte() {
        // Files are written straight to their paths, bypassing salvar and escrita, so only the
        // reading side is exercised.
        guarda().prepararPasta();
        escrever(guarda().dados(idDeReferencia), dadosDeReferencia);
        escrever(guarda().audio(idDeReferencia), audioDeReferencia);
        const auto lido = guarda().ler(idDeReferencia, cofre);
        QVERIFY(lido);
        QCOMPARE(lido->origem, QStringLiteral("mac"));
        QCOMPARE(lido->inicio, utc("2025-03-14T12:30:05Z"));
        QCOMPARE(lido->fim, utc("2025-03-14T13:00:00Z"));
        QCOMPARE(lido->app, QStringLiteral("Zoom"));
        QCOMPARE(lido->envio->situacao, EnvioDaGravacao::Codigo::enviada);
        QCOMPARE(lido->envio->enviadaEm, utc("2025-03-15T08:00:00Z"));
        // The two blocks come back joined with nothing between them.
        QCOMPARE(guarda().abrir(idDeReferencia, cofre), QByteArray("ftyp-iniciomoof-um-segundo"));
        const auto lista = guarda().listar(cofre);
        QCOMPARE(lista.size(), 1);
        // The listed size is the sealed audio file's size on disk, not the decoded audio's.
        QCOMPARE(lista[0].tamanho, qint64(audioDeReferencia.size()));
        QCOMPARE(lista[0].dados, *lido);
    }

    // Saving twice replaces the whole record: one file remains, no temporaries, mode 0600 inside a
    // 0700 folder.
    void salvarTrocaORegistroInteiroEm0600() {
        DadosDaGravacao d = registro("{00000000-0000-0000-0000-0000000000AA}", "2025-03-14T12:30:05Z");
        guarda().salvar(d, cofre);
        d.fim = utc("2025-03-14T12:40:00Z");
        d.envio = EnvioDaGravacao{EnvioDaGravacao::Codigo::enviando, {}, {}, {}};
        guarda().salvar(d, cofre);
        QCOMPARE(guarda().ler(d.id, cofre), d);
        QCOMPARE(permissoes(guarda().dados(d.id)), mode_t(0600));
        QCOMPARE(permissoes(pasta), mode_t(0700));
        QCOMPARE(arquivos(), QStringList{"00000000-0000-0000-0000-0000000000AA.dados"});
        // o arquivo é o registro selado com o contexto dos dados
        QCOMPARE(cofre.abrir(ler(guarda().dados(d.id)), Guarda::contextoDosDados(d.id)), d.json());
    }

    // Sem espaço para o novo registro: o antigo fica e nenhum temporário sobra.
    void salvarQueFalhaDeixaOAnterior() {
        // Ignoring SIGXFSZ makes a write past the file size limit fail with an error instead of
        // ending the test process.
        std::signal(SIGXFSZ, SIG_IGN);
        DadosDaGravacao d = registro("{00000000-0000-0000-0000-0000000000AB}", "2025-03-14T12:30:05Z");
        guarda().salvar(d, cofre);
        const QByteArray antes = ler(guarda().dados(d.id));
        // A 2000-character app makes the sealed record exceed the 1000-byte limit set below.
        d.app = QString(2000, u'x');
        rlimit antigo{};
        ::getrlimit(RLIMIT_FSIZE, &antigo);
        rlimit limite = antigo;
        // Only the soft limit is lowered, so the saved limits can be restored afterwards.
        limite.rlim_cur = 1000;
        ::setrlimit(RLIMIT_FSIZE, &limite);
        bool falhou = false;
        // Caught by hand rather than with QVERIFY_THROWS_EXCEPTION so the limit is restored before
        // any check can return early.
        try {
            guarda().salvar(d, cofre);
        } catch (const FalhaDoSistema&) {
            falhou = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &antigo);
        QVERIFY(falhou);
        // The previous file is intact byte for byte and no temporary is left beside it.
        QCOMPARE(ler(guarda().dados(d.id)), antes);
        QCOMPARE(arquivos(), QStringList{"00000000-0000-0000-0000-0000000000AB.dados"});
    }

    void escritaEAbrir() {
        const QUuid id = QUuid::createUuid();
        // Three pieces become three blocks and open joined; the folder and file get 0700 and 0600.
        gravarAudio(id, {"init", "seg1", "seg2"});
        QCOMPARE(permissoes(pasta), mode_t(0700));
        QCOMPARE(permissoes(guarda().audio(id)), mode_t(0600));
        QCOMPARE(guarda().abrir(id, cofre), QByteArray("initseg1seg2"));
    }

    // Um arquivo de alguns MiB (páginas pedidas de uma vez) abre igual ao que foi escrito.
    void abrirArquivoGrande() {
        const QUuid id = QUuid::createUuid();
        QList<QByteArray> pedacos;
        QByteArray esperado;
        // 700 pieces of 6000 to 6699 bytes, 4,444,650 bytes in all, each one letter repeated, so a
        // misplaced or dropped block would change the result.
        for (int i = 0; i < 700; ++i) {
            pedacos.append(QByteArray(6000 + i, char('a' + i % 26)));
            esperado += pedacos.last();
        }
        gravarAudio(id, pedacos);
        QCOMPARE(guarda().abrir(id, cofre), esperado);
    }

    // No blocks, another key, and blocks copied from another recording each fail in their own way.
    void abrirQueFalha() {
        const QUuid semBlocos = QUuid::createUuid();
        // Header only, no blocks.
        gravarAudio(semBlocos, {});
        try {
            guarda().abrir(semBlocos, cofre);
            QFAIL("deveria falhar");
        } catch (const FalhaDeGravacao& f) {
            QCOMPARE(f.mensagem(), QStringLiteral("Esta gravação não tem áudio."));
        }
        const QUuid deOutro = QUuid::createUuid();
        gravarAudio(deOutro, {"x"}, outroCofre);
        try {
            guarda().abrir(deOutro, cofre);
            QFAIL("deveria falhar");
        } catch (const FalhaDeGravacao& f) {
            QCOMPARE(f.mensagem(), QStringLiteral("Esta gravação é de outra pessoa ou foi cifrada com outra chave."));
        }
        // blocos de outra gravação: contextos não batem
        const QUuid copia = QUuid::createUuid();
        QVERIFY(QFile::copy(guarda().audio(deOutro), guarda().audio(copia)));
        // The right key for the blocks but the wrong id makes the contexts disagree, which
        // surfaces as an authentication failure, not a recording failure.
        QVERIFY_THROWS_EXCEPTION(FalhaDeAutenticacao, guarda().abrir(copia, outroCofre));
        // A missing audio file is a system failure.
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, guarda().abrir(QUuid::createUuid(), cofre));
    }

    // Deleting twice, deleting a recording with only a record, or deleting in a missing folder
    // raises nothing; deletion removes the audio as well as the record.
    void apagarNuncaFalha() {
        const QUuid id = QUuid::createUuid();
        gravarAudio(id, {"a"});
        guarda().salvar(registro("{00000000-0000-0000-0000-000000000001}", "2025-03-14T12:30:05Z"), cofre);
        guarda().apagar(id);
        guarda().apagar(id);
        guarda().apagar(QUuid("{00000000-0000-0000-0000-000000000001}"));
        Guarda(raiz->filePath("nao-existe")).apagar(id);
        QVERIFY(arquivos().isEmpty());
    }

    // A missing folder lists nothing and reports no sealed audio; with no key, listing is empty
    // even when a finished recording exists.
    void pastaVaziaOuAusenteOuSemChave() {
        QVERIFY(guarda().listar(cofre).isEmpty());
        QVERIFY(!guarda().temCifradas());
        // Recovery on a missing folder must not throw.
        guarda().recuperar(cofre);
        guarda().prepararPasta();
        QVERIFY(guarda().listar(cofre).isEmpty());
        gravarAudio(QUuid::createUuid(), {"a"});
        DadosDaGravacao d = registro("{00000000-0000-0000-0000-000000000001}", "2025-03-14T12:30:05Z",
                                     "2025-03-14T12:31:05Z");
        guarda().salvar(d, cofre);
        QVERIFY(guarda().listar(std::nullopt).isEmpty());
    }

    // Uma pasta com de tudo: só as gravações terminadas e legíveis aparecem, e nada é apagado.
    void listarPulaOQueNaoLe() {
        // Only the two finished recordings sealed with this key that have both files should be
        // listed, newest start first.
        guarda().prepararPasta();
        const auto terminada = [&](const char* id, const char* inicio, const Cofre& c = cofre) {
            DadosDaGravacao d = registro(id, inicio, "2025-03-14T23:00:00Z");
            guarda().salvar(d, c);
            gravarAudio(d.id, {"aac"}, c);
            return d;
        };
        const auto boaVelha = terminada("{A0000000-0000-0000-0000-000000000001}", "2025-03-10T10:00:00Z");
        const auto boaNova = terminada("{A0000000-0000-0000-0000-000000000002}", "2025-03-14T10:00:00Z");
        // A complete recording under another key is skipped.
        terminada("{B0000000-0000-0000-0000-000000000001}", "2025-03-14T10:00:00Z", outroCofre);
        // sem fim (em curso), sem áudio, áudio sem dados
        guarda().salvar(registro("{C0000000-0000-0000-0000-000000000001}", "2025-03-14T10:00:00Z"), cofre);
        // Unfinished record with audio, which recovery below is told is in progress.
        gravarAudio(QUuid("{C0000000-0000-0000-0000-000000000001}"), {"x"});
        // Finished record without audio: not listed.
        guarda().salvar(registro("{C0000000-0000-0000-0000-000000000002}", "2025-03-14T10:00:00Z",
                                 "2025-03-14T11:00:00Z"), cofre);
        // Audio without a record: not listed, but still counted as sealed audio.
        gravarAudio(QUuid("{C0000000-0000-0000-0000-000000000003}"), {"so audio"});
        // Record with neither end nor audio, the only file recovery removes.
        guarda().salvar(registro("{C0000000-0000-0000-0000-000000000004}", "2025-03-14T10:00:00Z"), cofre);
        // dados ilegíveis, cada um com áudio
        const auto ilegivel = [&](const char* id, const QByteArray& conteudo) {
            escrever(guarda().dados(QUuid(QString::fromLatin1(id))), conteudo);
            gravarAudio(QUuid(QString::fromLatin1(id)), {"x"});
        };
        const QUuid d1("{D0000000-0000-0000-0000-000000000001}");
        // Bytes that are not a sealed record.
        ilegivel("{D0000000-0000-0000-0000-000000000001}", "TVC9" + QByteArray(40, 'z'));
        // Sealed with the right context but with an upload state the record format does not know.
        ilegivel("{D0000000-0000-0000-0000-000000000002}",
                 cofre.selar(R"({"id":"D0000000-0000-0000-0000-000000000002","origem":"mac","inicio":"2025-03-14T10:00:00Z","fim":"2025-03-14T11:00:00Z","envio":{"situacao":"sumida"}})",
                             Guarda::contextoDosDados(QUuid("{D0000000-0000-0000-0000-000000000002}"))));
        // Opens under its context but is not JSON.
        ilegivel("{D0000000-0000-0000-0000-000000000003}",
                 cofre.selar("isto não é json", Guarda::contextoDosDados(QUuid("{D0000000-0000-0000-0000-000000000003}"))));
        // registro de outra gravação copiado para cá (contexto não bate)
        ilegivel("{D0000000-0000-0000-0000-000000000004}", ler(guarda().dados(boaNova.id)));
        // registro cujo id não é o do arquivo
        ilegivel("{D0000000-0000-0000-0000-000000000005}",
                 cofre.selar(boaNova.json(), Guarda::contextoDosDados(QUuid("{D0000000-0000-0000-0000-000000000005}"))));
        // An empty file, then a bare header with no sealed body.
        ilegivel("{D0000000-0000-0000-0000-000000000006}", QByteArray());
        ilegivel("{D0000000-0000-0000-0000-000000000007}", cofre.cabecalho());
        // A folder named like a record, a name that is not an id, a braced id and a non-record
        // file are all ignored.
        QVERIFY(QDir(pasta).mkdir("D0000000-0000-0000-0000-000000000008.dados"));
        escrever(pasta + "/notas.dados", "x");
        // The braced name holds a valid copy of a record, so it is skipped for its name alone.
        escrever(pasta + "/{A0000000-0000-0000-0000-000000000009}.dados", ler(guarda().dados(boaNova.id)));
        escrever(pasta + "/leia-me.txt", "x");

        // Taken before listing to show that listing deletes nothing.
        const QStringList antes = arquivos();
        const auto lista = guarda().listar(cofre);
        QCOMPARE(lista.size(), 2);
        QCOMPARE(lista[0].dados, boaNova);
        QCOMPARE(lista[1].dados, boaVelha);
        QCOMPARE(lista[0].tamanho, QFileInfo(guarda().audio(boaNova.id)).size());
        // Told that C1 is in progress, recovery removes only C4.
        guarda().recuperar(cofre, QUuid("{C0000000-0000-0000-0000-000000000001}"));
        // só o registro sem fim e sem áudio sai
        QStringList esperado = antes;
        esperado.removeOne("C0000000-0000-0000-0000-000000000004.dados");
        QCOMPARE(arquivos(), esperado);
        // Unreadable records are kept, not removed.
        QVERIFY(QFile::exists(guarda().dados(d1)));
        // Sealed audio is judged by audio files alone, including the audio without a record.
        QVERIFY(guarda().temCifradas());
        QVERIFY(guarda().audios().contains(QUuid("{C0000000-0000-0000-0000-000000000003}")));
    }

    // With equal starts the listing keeps the unsorted folder order, so sorting by start must be
    // stable.
    void mesmoInicioMantemAOrdemDaPasta() {
        const char* ids[] = {"{E0000000-0000-0000-0000-000000000001}", "{E0000000-0000-0000-0000-000000000002}",
                             "{E0000000-0000-0000-0000-000000000003}", "{E0000000-0000-0000-0000-000000000004}"};
        for (const char* id : ids) {
            DadosDaGravacao d = registro(id, "2025-03-14T10:00:00Z", "2025-03-14T11:00:00Z");
            guarda().salvar(d, cofre);
            gravarAudio(d.id, {"a"});
        }
        QList<QUuid> ordemDaPasta;
        // chopped(6) drops ".dados", leaving the id text.
        for (const QString& nome : QDir(pasta).entryList({"*.dados"}, QDir::Files, QDir::Unsorted))
            ordemDaPasta.append(QUuid(nome.chopped(6)));
        QList<QUuid> listados;
        for (const Gravacao& g : guarda().listar(cofre))
            listados.append(g.id());
        QCOMPARE(listados, ordemDaPasta);
    }

    // Audio names parse as ids in either case; a name that is not an id is ignored.
    void audiosAceitaQualquerCaixa() {
        guarda().prepararPasta();
        escrever(pasta + "/e0000000-0000-0000-0000-0000000000ff.audio", "x");
        escrever(pasta + "/nada.audio", "x");
        QCOMPARE(guarda().audios(), QList<QUuid>{QUuid("{E0000000-0000-0000-0000-0000000000FF}")});
        QVERIFY(guarda().temCifradas());
    }

    // Reparo depois de um crash, caso a caso.
    void recuperar_data() {
        QTest::addColumn<QList<QByteArray>>("blocos");   // vazio com `semAudio`: nenhum arquivo
        QTest::addColumn<bool>("semAudio");
        QTest::addColumn<QByteArray>("cauda");           // bytes de um bloco cortado no fim
        // modificado is the audio file's modification time; fim is the end recovery should write,
        // that time unless it falls before the start.
        QTest::addColumn<QDateTime>("modificado");
        QTest::addColumn<bool>("apagada");
        QTest::addColumn<QDateTime>("fim");
        QTest::addColumn<QByteArray>("audio");
        // 15 min 5 s after the start; recovery writes it as the end whenever the audio has content
        // past its header.
        const QDateTime depois = utc("2025-03-14T12:45:10Z");
        const QDateTime inicio = utc("2025-03-14T12:30:05Z");
        using L = QList<QByteArray>;
        // Without audio, or with only a header, the unfinished record is deleted.
        QTest::newRow("sem audio") << L() << true << QByteArray() << QDateTime() << true << QDateTime() << QByteArray();
        QTest::newRow("so cabecalho") << L() << false << QByteArray() << depois << true << QDateTime() << QByteArray();
        // Two stray bytes after the header keep the record and set its end, but there is no block
        // to open.
        QTest::newRow("cabecalho e lixo curto") << L() << false << QByteArray("\x00\x00", 2) << depois << false
                                                << depois << QByteArray();
        QTest::newRow("com blocos") << L{"init", "seg"} << false << QByteArray() << depois << false << depois
                                    << QByteArray("initseg");
        // A block cut off at the end is dropped; the complete blocks before it still open.
        QTest::newRow("bloco cortado no fim") << L{"init", "seg"} << false << QByteArray("\x00\x00\x00\x40" "abc", 7)
                                              << depois << false << depois << QByteArray("initseg");
        // A modification time before the start is raised to the start, so the end never precedes
        // the start.
        QTest::newRow("relogio voltou") << L{"init"} << false << QByteArray() << inicio.addSecs(-3600) << false
                                        << inicio << QByteArray("init");
    }
    void recuperar() {
        QFETCH(QList<QByteArray>, blocos);
        QFETCH(bool, semAudio);
        QFETCH(QByteArray, cauda);
        QFETCH(QDateTime, modificado);
        QFETCH(bool, apagada);
        QFETCH(QDateTime, fim);
        QFETCH(QByteArray, audio);

        // Unfinished record with a waiting upload and an app, fields recovery must keep.
        DadosDaGravacao d = registro("{F0000000-0000-0000-0000-000000000001}", "2025-03-14T12:30:05Z");
        d.envio = EnvioDaGravacao{EnvioDaGravacao::Codigo::aguardando, {}, {}, {}};
        d.app = QStringLiteral("Zoom");
        guarda().salvar(d, cofre);
        if (!semAudio) {
            gravarAudio(d.id, blocos);
            // Appends the tail outside the writer, then sets the modification time last, since
            // writing would update it.
            QFile f(guarda().audio(d.id));
            QVERIFY(f.open(QIODevice::Append));
            f.write(cauda);
            f.close();
            mudarModificacao(guarda().audio(d.id), modificado);
        }
        // a gravação em curso é deixada em paz
        guarda().recuperar(cofre, d.id);
        // Told that this id is in progress, recovery leaves the record in place and unfinished.
        QVERIFY(QFile::exists(guarda().dados(d.id)));
        QVERIFY(!guarda().ler(d.id, cofre)->fim);

        // Second run with no id in progress: repairs or deletes.
        guarda().recuperar(cofre);
        if (apagada) {
            QVERIFY(arquivos().isEmpty());
            return;
        }
        const auto lido = guarda().ler(d.id, cofre);
        QVERIFY(lido);
        QCOMPARE(lido->fim, fim);
        // Only the end changes; upload state and app survive.
        QCOMPARE(lido->envio, d.envio);
        QCOMPARE(lido->app, d.app);
        QCOMPARE(guarda().listar(cofre).size(), 1);
        // An empty expected audio means no full block exists, so opening fails.
        if (audio.isEmpty())
            QVERIFY_THROWS_EXCEPTION(FalhaDeGravacao, guarda().abrir(d.id, cofre));
        else
            QCOMPARE(guarda().abrir(d.id, cofre), audio);
    }

    // A finished record, and one sealed with another key though unfinished and without audio, are
    // both left byte for byte.
    void recuperarNaoMexeNoQueEstaTerminadoOuIlegivel() {
        DadosDaGravacao terminada = registro("{F0000000-0000-0000-0000-000000000002}", "2025-03-14T12:30:05Z",
                                             "2025-03-14T12:31:00Z");
        guarda().salvar(terminada, cofre);
        DadosDaGravacao deOutro = registro("{F0000000-0000-0000-0000-000000000003}", "2025-03-14T12:30:05Z");
        guarda().salvar(deOutro, outroCofre);   // sem fim e sem áudio, mas de outra pessoa
        const QByteArray a = ler(guarda().dados(terminada.id));
        const QByteArray b = ler(guarda().dados(deOutro.id));
        guarda().recuperar(cofre);
        QCOMPARE(ler(guarda().dados(terminada.id)), a);
        QCOMPARE(ler(guarda().dados(deOutro.id)), b);
    }
};

QTEST_GUILESS_MAIN(TesteGuarda)
#include "teste_guarda.moc"
