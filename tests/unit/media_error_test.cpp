// The player's failures as the viewer reads them: one text per kind, with the
// engine's reason and its last log line where they explain it.

#include "media/media_error.h"

#include <gtest/gtest.h>

using Kind = MediaError::Kind;

TEST(MediaErrorTest, EachKindReadsAsTheViewerKnowsIt)
{
    const QString refused = QStringLiteral("loading failed");
    const QString log = QStringLiteral("ffmpeg: HTTP error 404 Not Found");
    struct Case {
        MediaError error;
        const char *text;
    };
    const Case cases[] = {
        {{Kind::EngineUnavailable}, "Não foi possível iniciar o reprodutor de vídeo"},
        {{Kind::EngineShutDown}, "O reprodutor de vídeo foi encerrado"},
        {{Kind::LoadRejected, refused}, "Não foi possível reproduzir o vídeo: loading failed"},
        {{Kind::OpenFailed, refused, log}, "Não foi possível reproduzir o vídeo: loading failed (ffmpeg: HTTP error 404 Not Found)"},
        {{Kind::SeekRejected, QStringLiteral("invalid parameter")}, "Não foi possível reproduzir o vídeo: invalid parameter"},
        {{Kind::EndedBeforeFirstFrame}, "O vídeo terminou antes do primeiro quadro"},
        {{Kind::EndedBeforeFirstFrame, {}, log}, "O vídeo terminou antes do primeiro quadro (ffmpeg: HTTP error 404 Not Found)"},
        // A clean end short of the stream's end is an interruption; one the
        // engine called an error reads as the error.
        {{Kind::Drop}, "A transmissão foi interrompida"},
        {{Kind::Drop, {}, log}, "A transmissão foi interrompida (ffmpeg: HTTP error 404 Not Found)"},
        {{Kind::Drop, refused}, "Não foi possível reproduzir o vídeo: loading failed"},
        {{Kind::ConnectionCut, {}, {}, 5}, "o servidor fechou a conexão 5 vezes"},
        {{Kind::Disposed}, "O reprodutor foi descartado"},
        {{Kind::NotOpen}, "O vídeo ainda não foi aberto"},
        {{Kind::NotSeekable}, "Este vídeo não permite avançar ou voltar"},
        {{Kind::Superseded}, "Uma nova tentativa substituiu esta"},
        {{Kind::GaveUp, QStringLiteral("Sem sinal")}, "Sem sinal"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error.text().toStdString(), c.text);
        const MediaException thrown(c.error);
        EXPECT_EQ(thrown.message(), c.error.text());
        EXPECT_EQ(thrown.error().kind, c.error.kind);
    }
}
