// What a template says of building it: its cost, and the mark of a building
// site (the "foundation|" form of a structure's template). Nothing reads them
// yet; they keep no state. Component scripts load in the order of their
// names with the case folded, so this file loads between PlayerManager.js
// and Systems.js: its two types take the numbers after PlayerManager's, the
// types of the files after it take the numbers after those, and the full
// state hash, which records the type numbers, depends on that order.
function Cost() {}

Cost.prototype.Schema =
	"<interleave>" +
		"<optional><element name='Resources'>" +
			"<optional><attribute name='food'><data type='nonNegativeInteger'/></attribute></optional>" +
			"<optional><attribute name='wood'><data type='nonNegativeInteger'/></attribute></optional>" +
			"<optional><attribute name='stone'><data type='nonNegativeInteger'/></attribute></optional>" +
			"<optional><attribute name='metal'><data type='nonNegativeInteger'/></attribute></optional>" +
		"</element></optional>" +
		"<optional><element name='BuildTime'><data type='nonNegativeInteger'/></element></optional>" +
		"<optional><element name='PopulationBonus'><data type='nonNegativeInteger'/></element></optional>" +
	"</interleave>";

Cost.prototype.Serialize = null;

Cost.prototype.Init = function() {};

Engine.RegisterComponentType(IID_Cost, "Cost", Cost);

function Foundation() {}

Foundation.prototype.Schema = "<empty/>";

Foundation.prototype.Serialize = null;

Foundation.prototype.Init = function() {};

Engine.RegisterComponentType(IID_Foundation, "Foundation", Foundation);
