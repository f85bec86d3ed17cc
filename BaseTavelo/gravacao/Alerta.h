#pragma once

#include "Falha.h"
#include "gravacao/AjustesDeSom.h"

#include <QMetaType>
#include <QString>

#include <optional>

// O alerta do gravador: um de oito casos, cada um com o seu texto fixo. Também
// é um erro: o gravador e o provedor da chave o lançam. Dois alertas são iguais
// quando o caso é o mesmo e, para `falha`, também o texto.
class Alerta : public Falha {
public:
    enum class Caso {
        falha,
        semMicrofone,
        gravandoSemMicrofone,
        semAudioDoComputador,
        computadorEmSilencio,
        semSomDoComputador,
        escritaFalhou,
        semChave,
    };

    // A página de privacidade a que o alerta aponta (Permissoes).
    enum class Pagina { nenhuma, microfone, audioDoComputador };

    explicit Alerta(Caso caso);
    // O caso `falha`, com o texto que carrega.
    static Alerta falha(QString texto);

    static Alerta semMicrofone() { return Alerta(Caso::semMicrofone); }
    static Alerta gravandoSemMicrofone() { return Alerta(Caso::gravandoSemMicrofone); }
    static Alerta semAudioDoComputador() { return Alerta(Caso::semAudioDoComputador); }
    static Alerta computadorEmSilencio() { return Alerta(Caso::computadorEmSilencio); }
    static Alerta semSomDoComputador() { return Alerta(Caso::semSomDoComputador); }
    static Alerta escritaFalhou() { return Alerta(Caso::escritaFalhou); }
    static Alerta semChave() { return Alerta(Caso::semChave); }

    Caso caso() const { return caso_; }
    const QString& texto() const { return descricao(); }
    Pagina pagina() const;

    // A configuração de som que o alerta oferece abrir: a de Permissoes para a
    // página do caso; ausente, o alerta não mostra botão.
    std::optional<AjustesDeSom> ajustes() const;

    friend bool operator==(const Alerta& a, const Alerta& b) {
        return a.caso_ == b.caso_ && (a.caso_ != Caso::falha || a.texto() == b.texto());
    }

private:
    Alerta(Caso caso, QString texto);
    static QString textoDe(Caso caso);

    Caso caso_;
};

Q_DECLARE_METATYPE(Alerta)
