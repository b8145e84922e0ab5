// Publication tools: evaluated verbatim as a classic script, so it defines its one
// namespace object as a global instead of exporting. Its methods arrive with the
// production tools.
var BrevantPublication = {};
