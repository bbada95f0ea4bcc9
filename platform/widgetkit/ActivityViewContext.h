#pragma once

// What the builders of an activity configuration are given: the activity's latest
// content state and its fixed attributes.
template <class Attributes>
struct ActivityViewContext {
    typename Attributes::ContentState state;
    Attributes attributes;
};
