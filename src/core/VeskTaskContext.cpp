/*
 * Keeps one stop token per thread, which a Scope swaps in and its destructor puts back, so nested
 * scopes must end in reverse order.
 */
#include "VeskTaskContext.h"

#include <utility>

namespace vesk {

namespace {
// Default-constructed, it has no stop state, so stop_requested() is false outside a Scope.
thread_local std::stop_token t_currentToken;
}

std::stop_token VeskTaskContext::currentStopToken()
{
    return t_currentToken;
}

bool VeskTaskContext::isCancelled()
{
    return t_currentToken.stop_requested();
}

VeskStatus VeskTaskContext::checkCancellation()
{
    if (isCancelled())
        return VeskError::cancelled();
    return {};
}

VeskTaskContext::Scope::Scope(std::stop_token token)
    : m_previous(std::exchange(t_currentToken, std::move(token)))
{
}

VeskTaskContext::Scope::~Scope()
{
    t_currentToken = std::move(m_previous);
}

} // namespace vesk
