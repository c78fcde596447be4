// Passes the process arguments through and returns platform_Main's result as exit status.
int platform_Main(int argc, char* argv[]);

int main(int argc, char* argv[])
{
	return platform_Main(argc, argv);
}
