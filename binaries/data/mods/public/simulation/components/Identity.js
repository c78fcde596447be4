// What an entity is: its civilisation, its names and its classes (tokens such
// as "Unit" or "Structure" that commands and the victory condition test).
function Identity() {}

Identity.prototype.Schema =
	"<element name='Civ'><text/></element>" +
	"<element name='GenericName'><text/></element>" +
	"<optional><element name='SpecificName'><text/></element></optional>" +
	"<optional><element name='Tooltip'><text/></element></optional>" +
	"<optional><element name='Classes'><attribute name='datatype'><value>tokens</value></attribute><text/></element></optional>";

// Everything comes from the template, so there is no state to save; a loaded
// game makes its list of classes again when first asked.
Identity.prototype.Serialize = null;

Identity.prototype.Init = function() {};

Identity.prototype.GetCiv = function() { return this.template.Civ; };
Identity.prototype.GetGenericName = function() { return this.template.GenericName; };
Identity.prototype.GetSpecificName = function() { return this.template.SpecificName || this.template.GenericName; };
// The entities of one template share one template object, and so one frozen
// list of classes: the AI players' view of the world, which lists every
// entity's classes each turn, then holds each list once.
var g_ClassesOfTemplate = new WeakMap();

Identity.prototype.GetClassesList = function()
{
	if (!this.classes)
	{
		this.classes = g_ClassesOfTemplate.get(this.template);
		if (!this.classes)
		{
			var text = this.template.Classes ? String(this.template.Classes._string || "") : "";
			this.classes = Object.freeze(text.split(/\s+/).filter(c => c));
			g_ClassesOfTemplate.set(this.template, this.classes);
		}
	}
	return this.classes;
};

Identity.prototype.HasClass = function(name) { return this.GetClassesList().indexOf(name) != -1; };
Identity.prototype.GetSelectionGroupName = function() { return this.template.GenericName; };

Engine.RegisterComponentType(IID_Identity, "Identity", Identity);
