#include "xtream_service.h"

QCoro::Task<std::vector<Category>> XtreamService::getLiveCategories() { co_return {}; }
QCoro::Task<std::vector<Category>> XtreamService::getMovieCategories() { co_return {}; }
QCoro::Task<std::vector<Category>> XtreamService::getSeriesCategories() { co_return {}; }
QCoro::Task<std::vector<Channel>> XtreamService::getLiveStreams(std::optional<QString>) { co_return {}; }
QCoro::Task<std::vector<VodItem>> XtreamService::getMovies(std::optional<QString>) { co_return {}; }
QCoro::Task<std::vector<SeriesItem>> XtreamService::getSeries(std::optional<QString>) { co_return {}; }
