// The page under the editor shows nothing of its own; the editor's scripts
// may put objects on it.
function init(data)
{
}
