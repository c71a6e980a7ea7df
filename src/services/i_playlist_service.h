#pragma once

#include "models/playlist_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

// The abstract playlist source. Every operation completes with a value (false,
// nothing or an empty list on failure) and never with an error.
class IPlaylistService {
public:
    virtual ~IPlaylistService() = default;

    virtual QCoro::Task<bool> testConnection() = 0;
    virtual QCoro::Task<std::optional<UserInfo>> getUserInfo() = 0;

    virtual QCoro::Task<std::vector<Category>> getLiveCategories() = 0;
    virtual QCoro::Task<std::vector<Category>> getMovieCategories() = 0;
    virtual QCoro::Task<std::vector<Category>> getSeriesCategories() = 0;

    virtual QCoro::Task<std::vector<Channel>> getLiveStreams(std::optional<QString> categoryId = std::nullopt) = 0;
    virtual QCoro::Task<std::vector<VodItem>> getMovies(std::optional<QString> categoryId = std::nullopt) = 0;
    virtual QCoro::Task<std::vector<SeriesItem>> getSeries(std::optional<QString> categoryId = std::nullopt) = 0;
};
