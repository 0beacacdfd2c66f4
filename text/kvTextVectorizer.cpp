/*
 * Gives the factory pointer a callable default that yields no vectorizer.
 */
#include "text/kvTextVectorizer.h"

namespace app {

namespace {
RefPtr<TVectorizer> NoVectorizer() { return nullptr; }
}  // namespace

constinit TVectorizerFactory CreateVectorizer = &NoVectorizer;

}  // namespace app
