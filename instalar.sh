#!/usr/bin/env bash
# Compila e instala o Tavelo para o usuário num dos ambientes e o abre; ou o remove.
#
#   ./instalar.sh laboratorio       Portal local em https://127.0.0.1:8443/ com CA própria
#   ./instalar.sh homologacao       Portal de homologação (endereço em ambientes.conf)
#   ./instalar.sh producao          Portal de produção (endereço em ambientes.conf)
#   ./instalar.sh remover [--tudo]  fecha o Tavelo e o Portal local e apaga a instalação;
#                                   com --tudo, também as gravações, as preferências e os
#                                   itens do chaveiro
#
# Instala em ~/.local no formato que se atualiza sozinho: lib/tavelo/versoes/<versão>/tavelo
# com o tavelo-info.json ao lado, lib/tavelo/atual (a versão em uso), bin/tavelo, a entrada
# .desktop, o metainfo, o ícone e as fontes; lib/tavelo/instalacao.txt lista o que foi posto
# fora de lib/tavelo, para a remoção. O laboratório também recebe as versões novas do Portal
# local (ferramentas/publicar-no-laboratorio.sh as publica). Variáveis opcionais:
# TAVELO_PREFIXO (outro destino), TAVELO_AMBIENTES (outro arquivo de endereços),
# TAVELO_PORTA_DO_LABORATORIO (outra porta do Portal local).
set -euo pipefail

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

falhar() {
  printf 'instalar.sh: %s\n' "$1" >&2
  exit "${2:-1}"
}

uso() {
  cat <<'FIM'
Uso: ./instalar.sh laboratorio|homologacao|producao
     ./instalar.sh remover [--tudo]

  laboratorio   sobe o Portal local (127.0.0.1) e instala o Tavelo apontado para ele
  homologacao   instala o Tavelo apontado para o Portal de homologação
  producao      instala o Tavelo apontado para o Portal de produção
  remover       fecha o Tavelo e o Portal local e apaga o que a instalação pôs na máquina;
                as gravações, as preferências e os itens do chaveiro ficam, a menos que
                venha --tudo

Os endereços de homologacao e producao ficam em ambientes.conf.
FIM
}

# ---- 1. Ambiente e endereço, antes de qualquer mudança na máquina ----

[ $# -ge 1 ] || { uso >&2; exit 2; }
ambiente=$1
tudo=0
case "$ambiente" in
  laboratorio|homologacao|producao) [ $# -eq 1 ] || { uso >&2; exit 2; } ;;
  remover)
    case "$#:${2:-}" in
      1:) ;;
      2:--tudo) tudo=1 ;;
      *) uso >&2; falhar "remover aceita só --tudo." 2 ;;
    esac ;;
  -h|--help) uso; exit 0 ;;
  *) uso >&2; falhar "ambiente desconhecido: \"$ambiente\". Use laboratorio, homologacao ou producao." 2 ;;
esac

# Confere o endereço como o app confere (https com host) e recusa o que não cabe no
# arquivo de informações (aspas, barras invertidas, espaços, controles).
conferir_endereco() {
  local endereco=$1 origem=$2
  case "$endereco" in
    *[[:space:]\"\\]*|*[[:cntrl:]]*)
      falhar "o endereço do Portal de $ambiente em $origem tem espaços, aspas ou barras invertidas: $endereco" 2 ;;
  esac
  [[ "$endereco" =~ ^https://([^/?#]+) ]] ||
    falhar "o endereço do Portal de $ambiente em $origem não é https: $endereco" 2
  local autoridade=${BASH_REMATCH[1]}
  local host=${autoridade##*@}
  host=${host%:*}
  [ -n "$host" ] || falhar "o endereço do Portal de $ambiente em $origem não tem host: $endereco" 2
}

prefixo=${TAVELO_PREFIXO:-$HOME/.local}
case "$prefixo" in
  /*) ;;
  *) falhar "TAVELO_PREFIXO precisa ser um caminho absoluto: $prefixo" 2 ;;
esac
[[ "$prefixo" =~ ^[A-Za-z0-9/._+-]+$ ]] ||
  falhar "a pasta de instalação $prefixo tem caracteres que a entrada .desktop não aceita; escolha outra com TAVELO_PREFIXO." 2
prefixo=${prefixo%/}
pasta_do_app="$prefixo/lib/tavelo"
dados_do_laboratorio="${XDG_DATA_HOME:-$HOME/.local/share}/tavelo-laboratorio"
chave_do_laboratorio="$dados_do_laboratorio/chave-de-atualizacao.pem"
arquivo_do_pid="$dados_do_laboratorio/portal.pid"
registro_do_app="${XDG_STATE_HOME:-$HOME/.local/state}/tavelo/saida.log"
autoridade=""
if [ "$ambiente" = laboratorio ]; then
  porta=${TAVELO_PORTA_DO_LABORATORIO:-8443}
  [[ "$porta" =~ ^[0-9]{1,5}$ ]] && [ "$porta" -ge 1 ] && [ "$porta" -le 65535 ] ||
    falhar "porta do laboratório inválida em TAVELO_PORTA_DO_LABORATORIO: $porta" 2
  endereco="https://127.0.0.1:$porta/"
  autoridade="$dados_do_laboratorio/portal/ca.pem"
elif [ "$ambiente" != remover ]; then
  configuracao=${TAVELO_AMBIENTES:-$raiz/ambientes.conf}
  [ -r "$configuracao" ] || falhar "não encontrei o arquivo de endereços $configuracao." 2
  # Lido como texto, nunca executado: a última linha "ambiente=..." vale.
  endereco=$(sed -n "s/^[[:space:]]*$ambiente[[:space:]]*=[[:space:]]*//p" "$configuracao" | tail -n 1 |
             sed 's/[[:space:]]*$//')
  [ -n "$endereco" ] ||
    falhar "o endereço do Portal de $ambiente não está preenchido em $configuracao. Escreva a linha \"$ambiente=https://…/\" com o endereço do Portal e rode de novo." 2
  conferir_endereco "$endereco" "$configuracao"
fi

# ---- 2. Os processos da instalação ----

# Os processos deste usuário cujo executável (o caminho real, ainda que apagado por uma
# troca de versão) está em lib/tavelo desta instalação e tem o nome dado: "pid caminho"
# por linha. Outro programa chamado tavelo (uma compilação, um teste) não conta.
processos_da_instalacao() {
  local nome=$1 base p exe
  base=$(readlink -m "$pasta_do_app")
  for p in /proc/[0-9]*; do
    [ -O "$p" ] || continue
    exe=$(readlink "$p/exe" 2> /dev/null) || continue
    exe=${exe% (deleted)}
    if [[ "$exe" == "$base"/* ]] && [ "${exe##*/}" = "$nome" ]; then
      printf '%s %s\n' "${p#/proc/}" "$exe"
    fi
  done
  return 0
}

# O processo ainda roda (um zumbi já saiu).
vivo() {
  local estado
  estado=$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2> /dev/null) || return 1
  [ -n "$estado" ] && [ "$estado" != Z ]
}

# Espera o processo sair, até o prazo em segundos.
esperar_sair() {
  local pid=$1 prazo=$2 i
  for ((i = 0; i < prazo * 5; i++)); do
    vivo "$pid" || return 0
    sleep 0.2
  done
  ! vivo "$pid"
}

# O pid do Portal local que um instalar.sh anterior subiu (do arquivo de pid, só se ainda é
# um portal-local deste usuário), ou nada.
portal_anterior() {
  local pid
  [ -r "$arquivo_do_pid" ] || return 0
  pid=$(cat "$arquivo_do_pid" 2> /dev/null) || return 0
  [[ "$pid" =~ ^[0-9]+$ ]] && [ -O "/proc/$pid" ] && vivo "$pid" || return 0
  case "$(readlink "/proc/$pid/exe" 2> /dev/null)" in
    */portal-local|*/portal-local" (deleted)") echo "$pid" ;;
  esac
  return 0
}

# Encerra o Portal local do laboratório: o do arquivo de pid e qualquer portal-local desta
# instalação (SIGTERM; depois de 10 s, SIGKILL: ele só guarda o que já recebeu).
parar_portal_local() {
  local pids pid _exe
  pids=$(portal_anterior)
  while read -r pid _exe; do
    [ -n "$pid" ] && pids+=$'\n'"$pid"
  done <<< "$(processos_da_instalacao portal-local)"
  for pid in $(sort -u <<< "$pids"); do
    kill -TERM "$pid" 2> /dev/null || continue
    esperar_sair "$pid" 10 || kill -KILL "$pid" 2> /dev/null || true
    echo "Portal local (processo $pid) encerrado."
  done
  rm -f "$arquivo_do_pid"
}

# O texto que diz como fechar o Tavelo: o item do painel e, sem bandeja, o sinal.
como_fechar() {
  printf 'em "Fechar o app", no painel do Tavelo na barra do sistema (sem bandeja: kill %s, que também guarda a gravação em andamento)' "$1"
}

# ---- 3. Remover ----

if [ "$ambiente" = remover ]; then
  gravacoes="${XDG_DATA_HOME:-$HOME/.local/share}/Tavelo"
  preferencias="${XDG_CONFIG_HOME:-$HOME/.config}/Tavelo"
  entrada_de_inicio="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/taveloapp.desktop"

  # O que o pacote Debian instalou é do dpkg.
  if [ -e "$pasta_do_app/tavelo" ] && command -v dpkg > /dev/null && dpkg -S "$pasta_do_app/tavelo" > /dev/null 2>&1; then
    falhar "o Tavelo em $prefixo veio do pacote Debian; remova-o com: sudo apt remove tavelo" 2
  fi

  if [ "$tudo" -eq 1 ] && [ -t 0 ]; then
    printf 'Apagar também as gravações deste computador (%s), as preferências e os itens do chaveiro do Tavelo? As que ainda não chegaram ao Portal se perdem. [s/N] ' "$gravacoes"
    read -r resposta || resposta=""
    case "$resposta" in
      s|S|sim|Sim|SIM) ;;
      *) tudo=0; echo "Só a instalação sai; as gravações, as preferências e os itens do chaveiro ficam." ;;
    esac
  fi

  # O Tavelo instalado fecha pelo próprio caminho de saída: o SIGTERM sai pelo laço de
  # eventos, como "Fechar o app", e guarda a gravação em andamento.
  abertos=$(processos_da_instalacao tavelo)
  if [ -n "$abertos" ]; then
    while read -r pid exe; do
      echo "Fechando o Tavelo (processo $pid, $exe); a gravação em andamento é guardada."
      kill -TERM "$pid" 2> /dev/null || true
    done <<< "$abertos"
    while read -r pid exe; do
      esperar_sair "$pid" 60 ||
        falhar "o Tavelo (processo $pid) não fechou em 60 s. Feche-o $(como_fechar "$pid") e rode ./instalar.sh remover de novo; nada foi apagado."
    done <<< "$abertos"
  fi
  parar_portal_local

  # O que a instalação pôs fora de lib/tavelo: a lista que o cmake --install deixou (sem
  # ela, numa instalação anterior à lista, os caminhos conhecidos). Só caminhos do prefixo.
  apagar_do_prefixo() {
    local caminho=$1
    [[ "$caminho" == "$prefixo"/* && "/$caminho/" != */../* && "$caminho" != "$pasta_do_app"/* ]] || return 0
    if [ "$caminho" = "$prefixo/bin/tavelo" ]; then
      # Só a ligação para lib/tavelo: outro bin/tavelo não é desta instalação.
      [ -L "$caminho" ] && [[ "$(readlink "$caminho")" == *lib/tavelo/* ]] || return 0
    fi
    if [ -L "$caminho" ] || [ -f "$caminho" ]; then
      rm -f -- "$caminho"
      # As pastas que ficaram vazias saem também, até o prefixo.
      local pasta=${caminho%/*}
      while [ "$pasta" != "$prefixo" ] && rmdir -- "$pasta" 2> /dev/null; do pasta=${pasta%/*}; done
    fi
    return 0
  }
  lista="$pasta_do_app/instalacao.txt"
  if [ -r "$lista" ]; then
    while IFS= read -r caminho; do apagar_do_prefixo "$caminho"; done < "$lista"
  else
    for caminho in bin/tavelo share/applications/com.quorvo.Tavelo.desktop share/metainfo/com.quorvo.Tavelo.metainfo.xml \
                   share/icons/hicolor/scalable/apps/com.quorvo.Tavelo.svg; do
      apagar_do_prefixo "$prefixo/$caminho"
    done
    rm -rf -- "$prefixo/share/tavelo"
  fi
  existia=0
  [ ! -e "$pasta_do_app" ] || existia=1
  rm -rf -- "$pasta_do_app"
  pasta=$prefixo/lib
  while [ "$pasta" != "$prefixo" ] && rmdir -- "$pasta" 2> /dev/null; do pasta=${pasta%/*}; done
  # O cache dos tipos de arquivo, só se já existe (a entrada do Tavelo não declara tipos);
  # sozinho na pasta, ele era só da instalação.
  aplicativos="$prefixo/share/applications"
  if [ -f "$aplicativos/mimeinfo.cache" ] && command -v update-desktop-database > /dev/null; then
    update-desktop-database -q "$aplicativos" 2> /dev/null || true
  fi
  if [ "$(ls -A "$aplicativos" 2> /dev/null)" = mimeinfo.cache ]; then
    rm -f -- "$aplicativos/mimeinfo.cache"
    pasta=$aplicativos
    while [ "$pasta" != "$prefixo" ] && rmdir -- "$pasta" 2> /dev/null; do pasta=${pasta%/*}; done
  fi
  if [ "$existia" -eq 1 ]; then
    echo "Instalação apagada de $prefixo (lib/tavelo, bin/tavelo, a entrada do menu, o metainfo, o ícone e as fontes)."
  else
    echo "Não havia instalação do Tavelo em $prefixo/lib/tavelo; o que restava dela foi apagado."
  fi

  # A entrada de início da sessão que o app escreveu, se abre este Tavelo.
  if [ -f "$entrada_de_inicio" ]; then
    if grep -qF -e "Exec=\"$prefixo/" -e "Exec=\"$(readlink -m "$prefixo")/" "$entrada_de_inicio"; then
      rm -f -- "$entrada_de_inicio"
      rmdir -- "${entrada_de_inicio%/*}" 2> /dev/null || true
      echo "Entrada de início da sessão apagada: $entrada_de_inicio"
    else
      echo "A entrada de início da sessão $entrada_de_inicio abre outro Tavelo ($(grep -m 1 '^Exec=' "$entrada_de_inicio")); ficou."
    fi
  fi

  # O laboratório: a chave de assinatura, a CA e os dados do Portal local; e a saída do app.
  if [ -e "$dados_do_laboratorio" ]; then
    rm -rf -- "$dados_do_laboratorio"
    echo "Laboratório apagado: $dados_do_laboratorio (a chave de assinatura, a CA e os dados do Portal local)."
  fi
  rm -f -- "$registro_do_app"
  rmdir -- "${registro_do_app%/*}" 2> /dev/null || true

  if [ "$tudo" -eq 0 ]; then
    echo "Ficaram, para uma instalação futura: as gravações em $gravacoes, as preferências em $preferencias"
    echo "e os itens do Tavelo no chaveiro (serviço taveloapp). Para apagar também: ./instalar.sh remover --tudo"
    exit 0
  fi

  # --tudo: as gravações antes das chaves (sem a chave, uma gravação que sobrasse não abriria).
  rm -rf -- "$gravacoes" "$preferencias"
  echo "Gravações e preferências apagadas: $gravacoes, $preferencias"
  # Os itens do chaveiro pelo Secret Service: procura pelos atributos do Tavelo e apaga um a um.
  restam_no_chaveiro() {
    echo "Os itens do Tavelo no chaveiro (serviço taveloapp) não foram apagados: $1. Apague-os no app de senhas do desktop." >&2
    exit 1
  }
  command -v dbus-send > /dev/null || restam_no_chaveiro "falta o dbus-send (pacote dbus-bin)"
  segredos=(dbus-send --session --print-reply --reply-timeout=15000 --dest=org.freedesktop.secrets)
  resposta=$(timeout 20 "${segredos[@]}" /org/freedesktop/secrets org.freedesktop.Secret.Service.SearchItems \
             "dict:string:string:xdg:schema,taveloapp.Chaveiro,service,taveloapp" 2>&1) ||
    restam_no_chaveiro "o Secret Service não respondeu (${resposta##*$'\n'})"
  apagados=0
  trancados=0
  while read -r item; do
    [[ "$item" =~ ^/org/freedesktop/secrets/collection/[A-Za-z0-9_/]+$ ]] || continue
    if timeout 20 "${segredos[@]}" "$item" org.freedesktop.Secret.Item.Delete 2> /dev/null | grep -q 'object path "/"$'; then
      apagados=$((apagados + 1))
    else
      trancados=$((trancados + 1))
    fi
  done < <(grep -o 'object path "[^"]*"' <<< "$resposta" | sed 's/^object path "//; s/"$//')
  echo "Itens do Tavelo apagados do chaveiro: $apagados."
  [ "$trancados" -eq 0 ] ||
    restam_no_chaveiro "$trancados item(ns) num chaveiro trancado; destranque-o e rode ./instalar.sh remover --tudo de novo"
  exit 0
fi

# ---- 4. Nada de trocar o executável com o Tavelo instalado aberto ----

abertos=$(processos_da_instalacao tavelo)
if [ -n "$abertos" ]; then
  read -r pid exe <<< "$abertos"
  falhar "o Tavelo instalado está aberto (processo $pid, $exe). Feche-o $(como_fechar "$pid") e rode o instalar.sh de novo; nenhuma gravação se perde."
fi

# ---- 5. A porta do laboratório, antes de compilar ----

# Alguém aceita conexões na porta? (Só o bash: uma conexão aberta e fechada.)
porta_em_uso() {
  timeout 5 bash -c 'exec 3<> "/dev/tcp/127.0.0.1/$1"' _ "$1" 2> /dev/null
}
if [ "$ambiente" = laboratorio ] && porta_em_uso "$porta"; then
  # O Portal local de uma instalação anterior nessa porta é trocado no passo 9.
  anterior=$(portal_anterior)
  if [ -z "$anterior" ] || ! tr '\0' ' ' < "/proc/$anterior/cmdline" | grep -q -- "--porta $porta "; then
    quem=""
    if command -v ss > /dev/null; then
      quem=$(ss -Hltnp "sport = :$porta" 2> /dev/null | grep -o 'users:(([^)]*))' | head -n 1) || true
    fi
    falhar "a porta $porta do Portal local já está em uso${quem:+ ($quem)}. Feche o programa que a usa ou escolha outra porta com TAVELO_PORTA_DO_LABORATORIO, por exemplo: TAVELO_PORTA_DO_LABORATORIO=8444 ./instalar.sh laboratorio"
  fi
fi

# ---- 6. Pacotes Debian para compilar e rodar ----

# Só os pacotes de compilação e do Portal local; os de testes (servidor de som e chaveiro
# próprios) ficam de fora, para não disputar com os do desktop.
listas=("$raiz/.ci/pacotes/base.txt" "$raiz/.ci/pacotes/portal-local.txt")
mapfile -t pacotes < <(sed 's/#.*//' "${listas[@]}" | xargs -n 1)
faltam=()
for pacote in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}\n' "$pacote" 2>/dev/null | grep -q '^install ok installed$' || faltam+=("$pacote")
done
if [ ${#faltam[@]} -gt 0 ]; then
  echo "Instalando os pacotes que faltam: ${faltam[*]}"
  sudo_=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || falhar "faltam pacotes (${faltam[*]}) e não há sudo; instale-os como root e rode de novo."
    sudo_=sudo
  fi
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${faltam[@]}"
fi

# ---- 7. Compilação com o endereço do ambiente ----

compilacao="$raiz/build-instalar"
configurar() {
  cmake -S "$raiz" -B "$compilacao" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTAVELO_TESTES=OFF -DTAVELO_BANCADA=OFF -DTAVELO_FUZZ=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefixo" \
    -DTAVELO_INSTALACAO_ATUALIZAVEL=ON \
    -DTAVELO_ENDERECO_DO_PORTAL="$endereco" \
    -DTAVELO_AUTORIDADE_DO_LABORATORIO="$autoridade" \
    -DTAVELO_APPCAST="$1" -DTAVELO_CHAVE_PUBLICA_DO_APPCAST="$2" \
    -DTAVELO_EXEC_DA_ENTRADA="$prefixo/bin/tavelo" > /dev/null ||
    falhar "o CMake não configurou a compilação (veja a mensagem acima)."
}
compilar() {
  if ! cmake --build "$compilacao" --target "$@" >> "$compilacao/compilacao.log" 2>&1; then
    grep -E 'error|erro|FAILED' "$compilacao/compilacao.log" | tail -n 20 >&2 || true
    falhar "a compilação falhou; veja $compilacao/compilacao.log."
  fi
}
echo "Compilando o Tavelo para $ambiente ($endereco) em $compilacao"
# Sem feed nem chave fora do laboratório (uma compilação anterior do laboratório não vaza).
configurar "" ""
mkdir -p "$compilacao"
: > "$compilacao/compilacao.log"
echo "(alguns minutos na primeira vez; o registro fica em $compilacao/compilacao.log)"
if [ "$ambiente" = laboratorio ]; then
  # A chave de assinatura do laboratório: criada uma vez (0600), fora do repositório.
  # A pública e o feed do Portal local entram no arquivo de informações da compilação.
  compilar assinar-atualizacao
  mkdir -p "$dados_do_laboratorio"
  chmod 700 "$dados_do_laboratorio"
  chave_publica=$("$compilacao/ferramentas/portal-local/assinar-atualizacao" chave "$chave_do_laboratorio") ||
    falhar "não foi possível criar ou ler a chave de assinatura do laboratório $chave_do_laboratorio."
  chmod 600 "$chave_do_laboratorio"
  configurar "${endereco}atualizacoes/appcast.xml" "$chave_publica"
fi
compilar tavelo portal-local assinar-atualizacao

# ---- 8. Instalação para o usuário ----

echo "Instalando em $prefixo"
cmake --install "$compilacao" > /dev/null
[ "$ambiente" != laboratorio ] || cmake --install "$compilacao" --component laboratorio > /dev/null
if command -v update-desktop-database > /dev/null; then
  update-desktop-database -q "$prefixo/share/applications" 2> /dev/null || true
fi
[ -L "$pasta_do_app/atual" ] && [ -x "$pasta_do_app/atual/tavelo" ] ||
  falhar "a instalação em $pasta_do_app não ficou no formato atualizável (falta a ligação atual)."
echo "Versão instalada: $(readlink "$pasta_do_app/atual")"
echo "Arquivo de informações: $pasta_do_app/atual/tavelo-info.json"

# ---- 9. O Portal local do laboratório ----

grafico=0
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || grafico=1

if [ "$ambiente" = laboratorio ]; then
  pasta_do_portal="$dados_do_laboratorio/portal"
  registro_do_portal="$dados_do_laboratorio/portal.log"
  executavel_do_portal="$pasta_do_app/portal-local"
  mkdir -p "$pasta_do_portal"
  chmod 700 "$dados_do_laboratorio" "$pasta_do_portal"

  # O Portal local que um instalar.sh anterior subiu sai antes.
  parar_portal_local > /dev/null

  # O feed começa vazio a cada instalação: uma versão publicada antes trocaria o que
  # acabou de ser compilado pelo executável antigo. Ele sai assinado com a chave do
  # laboratório e vale 7 dias (o app recusa um feed sem assinatura ou vencido).
  pasta_das_atualizacoes="$pasta_do_portal/atualizacoes"
  mkdir -p "$pasta_das_atualizacoes"
  rm -f "$pasta_das_atualizacoes"/tavelo-*.tar "$pasta_das_atualizacoes/itens.json"
  "$pasta_do_app/assinar-atualizacao" feed "$chave_do_laboratorio" "$pasta_das_atualizacoes" ||
    falhar "não foi possível assinar o feed vazio do laboratório em $pasta_das_atualizacoes."

  echo "Subindo o Portal local em $endereco (dados em $pasta_do_portal)"
  setsid nohup "$executavel_do_portal" --porta "$porta" --dados "$pasta_do_portal" --autorizacao manual \
    > "$registro_do_portal" 2>&1 < /dev/null &
  pid_do_portal=$!
  echo "$pid_do_portal" > "$arquivo_do_pid"
  pronto=0
  for _ in $(seq 100); do
    if grep -q '^portal-local pronto ' "$registro_do_portal" 2> /dev/null; then pronto=1; break; fi
    vivo "$pid_do_portal" || break
    sleep 0.2
  done
  if [ "$pronto" -ne 1 ]; then
    tail -n 5 "$registro_do_portal" >&2 || true
    falhar "o Portal local não subiu na porta $porta (outra coisa a usa? TAVELO_PORTA_DO_LABORATORIO escolhe outra). Veja $registro_do_portal."
  fi
  [ -r "$autoridade" ] || falhar "o Portal local não criou a autoridade certificadora $autoridade."
fi

# ---- 10. Abrir o Tavelo ----

mkdir -p "$(dirname "$registro_do_app")"
if [ "$grafico" -eq 1 ]; then
  setsid nohup "$prefixo/bin/tavelo" --instalado > "$registro_do_app" 2>&1 < /dev/null &
  pid_do_app=$!
  sleep 2
  if ! vivo "$pid_do_app"; then
    # Uma saída rápida com status 0 é outra instância que veio para a frente.
    if ! wait "$pid_do_app"; then
      cat "$registro_do_app" >&2 || true
      falhar "o Tavelo não abriu. Veja $registro_do_app."
    fi
  fi
  if [ -n "$(processos_da_instalacao tavelo)" ]; then
    echo "Tavelo aberto."
  else
    # O soquete de instância única é da pessoa, não da instalação: outro Tavelo aberto
    # (uma compilação) ficou no lugar deste.
    outros=""
    for p in /proc/[0-9]*; do
      [ -O "$p" ] || continue
      exe=$(readlink "$p/exe" 2> /dev/null) || continue
      [ "${exe##*/}" != tavelo ] || outros+=" ${p#/proc/} ($exe)"
    done
    echo "Outro Tavelo já aberto veio para a frente no lugar do instalado:${outros:- nenhum achado}." >&2
    echo "Feche-o e abra o instalado pelo menu de aplicativos ou com: $prefixo/bin/tavelo" >&2
  fi
else
  echo "Sem sessão gráfica: abra o Tavelo pelo menu de aplicativos ou com: $prefixo/bin/tavelo --instalado"
fi

if [ "$ambiente" = laboratorio ]; then
  pagina="${endereco}gravacoes"
  echo "Para entrar: no Tavelo, \"Entrar\"; o Portal local pede \"Autorizar\" no navegador. Se o"
  echo "navegador não abrir, o Tavelo mostra o endereço da autorização para copiar num navegador."
  echo "Gravações recebidas pelo Portal local: $pagina"
  echo "O navegador não conhece a autoridade do laboratório: para ver as páginas sem aviso,"
  echo "importe $autoridade como autoridade certificadora nas configurações dele."
  if [ "$grafico" -eq 1 ] && command -v xdg-open > /dev/null; then
    # Em outra sessão e sem esperar: o xdg-open de uma sessão X simples espera o navegador
    # que abriu, e o Ctrl+C deste terminal não chega a ele.
    setsid xdg-open "$pagina" > /dev/null 2>&1 < /dev/null &
  fi
  echo "Para parar o Portal local: kill \$(cat $arquivo_do_pid)"
  echo "Para publicar uma versão nova no laboratório: ferramentas/publicar-no-laboratorio.sh <versão> [--critica]"
fi
echo "Para remover: ./instalar.sh remover (as gravações ficam; com --tudo, saem também)"
