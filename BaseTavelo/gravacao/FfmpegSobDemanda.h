#pragma once

// As bibliotecas do FFmpeg já foram abertas (a primeira gravação, reprodução ou leitura)?
bool ffmpegCarregado();
