# Sourced by the tools: the cache of dependencies and the Wine prefix, outside the checkout.
# Matches the default of APP_DEPS_CACHE in cmake/Dependencies.cmake.
QOR_CACHE=${QOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qorplayer}
export QOR_CACHE
