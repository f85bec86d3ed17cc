# Instalação e pacote Debian: o executável com o arquivo de informações ao lado, a
# entrada .desktop, o metainfo AppStream, o ícone no tema hicolor e as fontes.
#
# cmake --install (o instalar.sh, para o usuário) deixa o formato que se atualiza sozinho:
#   <prefixo>/lib/tavelo/versoes/<versão>/tavelo             o executável
#   <prefixo>/lib/tavelo/versoes/<versão>/tavelo-info.json   o arquivo de informações (lido ao lado do executável)
#   <prefixo>/lib/tavelo/atual -> versoes/<versão>           a versão em uso
#   <prefixo>/bin/tavelo -> ../lib/tavelo/atual/tavelo
#   <prefixo>/lib/tavelo/instalacao.txt                      o que a instalação pôs no prefixo (para remover)
# O pacote Debian (CPack, instalado em /usr e atualizado pelo apt) e a opção
# TAVELO_INSTALACAO_ATUALIZAVEL=OFF deixam o formato plano, sem atualização própria:
#   <prefixo>/lib/tavelo/tavelo, <prefixo>/lib/tavelo/tavelo-info.json
#   <prefixo>/bin/tavelo -> ../lib/tavelo/tavelo
# Nos dois:
#   <prefixo>/share/applications/<id>.desktop, share/metainfo/<id>.metainfo.xml,
#   share/icons/hicolor/scalable/apps/<id>.svg, share/icons/hicolor/symbolic/apps/<id>[-gravando]-symbolic.svg,
#   share/tavelo/Fontes/
#
# O portal-local fica fora do pacote: é do laboratório (componente "laboratorio").
include(GNUInstallDirs)

set(TAVELO_EXEC_DA_ENTRADA "tavelo" CACHE STRING "Comando da linha Exec da entrada .desktop (o instalar.sh usa o caminho completo)")
# Só caracteres que a linha Exec aceita sem aspas nem escapes.
if(NOT TAVELO_EXEC_DA_ENTRADA MATCHES "^[A-Za-z0-9/._+-]+$")
  message(FATAL_ERROR "O comando da entrada .desktop tem caracteres que ela não aceita: ${TAVELO_EXEC_DA_ENTRADA}")
endif()
# A data da versão respeita SOURCE_DATE_EPOCH, para o pacote sair igual.
string(TIMESTAMP TAVELO_DATA_DA_VERSAO "%Y-%m-%d" UTC)
option(TAVELO_INSTALACAO_ATUALIZAVEL "cmake --install deixa versoes/<versão> e a ligação atual (o pacote fica plano)" ON)
# O nome da pasta da versão é o que o motor de atualização lê e escreve: números sem zeros à esquerda.
if(TAVELO_INSTALACAO_ATUALIZAVEL AND NOT TAVELO_VERSAO MATCHES "^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))?(\\.(0|[1-9][0-9]*))?(\\.(0|[1-9][0-9]*))?$")
  message(FATAL_ERROR "A versão \"${TAVELO_VERSAO}\" não serve para a instalação atualizável (de 1 a 4 números separados por pontos).")
endif()

set(_pacote "${CMAKE_CURRENT_LIST_DIR}")
set(_saida "${CMAKE_BINARY_DIR}/empacotamento")
configure_file("${_pacote}/entrada.desktop.in" "${_saida}/${TAVELO_ID_DO_APP}.desktop" @ONLY)
configure_file("${_pacote}/metainfo.xml.in" "${_saida}/${TAVELO_ID_DO_APP}.metainfo.xml" @ONLY)

# Pasta privada do app, sempre lib/tavelo (não lib/<arquitetura>): o instalar.sh e os testes a nomeiam.
set(TAVELO_PASTA_DO_APP "lib/tavelo")

install(TARGETS tavelo RUNTIME DESTINATION "${TAVELO_PASTA_DO_APP}")
install(FILES "${TAVELO_INFO_ARQUIVO}" DESTINATION "${TAVELO_PASTA_DO_APP}")
# Ligação relativa em bin: o executável acha o arquivo de informações pelo caminho real.
file(MAKE_DIRECTORY "${_saida}/bin")
file(CREATE_LINK "../${TAVELO_PASTA_DO_APP}/tavelo" "${_saida}/bin/tavelo" SYMBOLIC)
install(FILES "${_saida}/bin/tavelo" DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Depois das regras acima: leva a versão para versoes/<versão> (fora de DESTDIR).
install(CODE "
set(_tavelo_versao \"${TAVELO_VERSAO}\")
set(_tavelo_pasta \"${TAVELO_PASTA_DO_APP}\")
set(_tavelo_bin \"${CMAKE_INSTALL_BINDIR}\")
set(_tavelo_atualizavel ${TAVELO_INSTALACAO_ATUALIZAVEL})
include(\"${_pacote}/InstalacaoAtualizavel.cmake\")
")
install(FILES "${_saida}/${TAVELO_ID_DO_APP}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_saida}/${TAVELO_ID_DO_APP}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_pacote}/icone.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${TAVELO_ID_DO_APP}.svg")
# Os ícones simbólicos da bandeja, gerados do desenho da marca e dos tokens de cor.
add_executable(icones-da-bandeja "${_pacote}/icones-da-bandeja.cpp")
target_link_libraries(icones-da-bandeja PRIVATE TaveloCasca)
set(_icones_da_bandeja "${_saida}/icones/${TAVELO_ID_DO_APP}-symbolic.svg"
                       "${_saida}/icones/${TAVELO_ID_DO_APP}-gravando-symbolic.svg")
add_custom_command(OUTPUT ${_icones_da_bandeja}
                   COMMAND icones-da-bandeja "${_saida}/icones"
                   DEPENDS icones-da-bandeja
                   COMMENT "Ícones simbólicos da bandeja")
add_custom_target(icones-da-bandeja-svg ALL DEPENDS ${_icones_da_bandeja})
install(FILES ${_icones_da_bandeja} DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps")
# As fontes vão também embutidas no executável; a pasta instalada leva a licença junto.
if(EXISTS "${PROJECT_SOURCE_DIR}/Fontes")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/Fontes/" DESTINATION "${CMAKE_INSTALL_DATADIR}/tavelo/Fontes"
          FILES_MATCHING PATTERN "*.ttf" PATTERN "*.otf" PATTERN "OFL.txt")
endif()

# Por último: a lista do que foi instalado, para a remoção (só no formato atualizável).
install(CODE "include(\"${_pacote}/ListaDaInstalacao.cmake\")")

# O Portal substituto só entra quando pedido: cmake --install <pasta> --component laboratorio.
install(TARGETS portal-local assinar-atualizacao RUNTIME DESTINATION "${TAVELO_PASTA_DO_APP}"
        COMPONENT laboratorio EXCLUDE_FROM_ALL)

# Pacote Debian: cpack -G DEB na pasta de compilação (configure com -DCMAKE_INSTALL_PREFIX=/usr).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tavelo")
set(CPACK_PACKAGE_VENDOR "Quorvo")
set(CPACK_PACKAGE_VERSION "${TAVELO_VERSAO}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Grava as reuniões online e entrega as gravações ao Portal")
set(CPACK_PACKAGE_DESCRIPTION "O Tavelo percebe quando uma reunião online começa e grava o microfone e o áudio do computador em dois canais, selados com a chave da pessoa, e entrega as gravações ao Portal Quorvo.")
set(CPACK_PACKAGE_CONTACT "Quorvo <suporte@quorvo.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# As bibliotecas ligadas saem do dpkg-shlibdeps; os módulos QML e os plugins do Qt, que
# são carregados em tempo de execução, vão por nome.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# O FFmpeg é aberto com dlopen na primeira gravação ou reprodução (gravacao/FfmpegSobDemanda.cpp):
# o dpkg-shlibdeps não o vê, e os pacotes vão pelo nome, com o número da biblioteca dos cabeçalhos.
set(_ffmpeg_pacotes "")
foreach(_modulo libavcodec libavformat libavutil libswresample)
  string(REGEX MATCH "^[0-9]+" _maior "${FFMPEG_${_modulo}_VERSION}")
  list(APPEND _ffmpeg_pacotes "${_modulo}${_maior}")
endforeach()
list(JOIN _ffmpeg_pacotes ", " _ffmpeg_pacotes)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtqml-workerscript, qt6-qpa-plugins, qt6-wayland, libqt6svg6, ${_ffmpeg_pacotes}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, gnome-keyring | libkf5wallet-bin | keepassxc, xdg-utils")
include(CPack)
